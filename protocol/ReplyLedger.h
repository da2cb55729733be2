#pragma once

#include "SysExMessages.h"
#include "UpdateLimits.h"

#include <array>
#include <chrono>

// Whether the unit's answers kept the rhythm of one answer per message. The
// answers carry no reference to the message they answer, so once the rhythm
// is lost the engine cannot tell which packet an answer belongs to.
enum class AnswerRhythm
{
    inStep,
    cameTwice, // more answers than messages: some answer came twice
    ranBehind  // replies went missing in too many exchanges (UpdateLimits): answers may run behind
};

// The accounts of an update's status replies, against which the engine
// decides what an answer means: the replies each message asks for and those
// that came, the kinds of command the link is learnt to echo, the exchanges
// whose reply went missing, the verdict on the rhythm, and how long to listen
// for what may still come. The rules are explained in ARCHITECTURE.md,
// "Answers without a reference".
//
// Its decisions are plain functions of what it was told: it has no clock and
// no thread of its own, so the engine guards it with a lock and tells it the
// times it measured.
class ReplyLedger
{
public:
    using Duration = std::chrono::steady_clock::duration;

    // The status replies received so far, and how many of them refused.
    struct Tally
    {
        int received = 0;
        int refused = 0;
    };

    // Where the replies that the copies of one command ask for stand.
    struct Settlement
    {
        enum class State { settled, refused, waiting } state = State::waiting;
        int refusal = 0; // the status of the latest refusal, with State::refused
    };

    // Takes the limits of the echo listening and of the answers that ran behind.
    explicit ReplyLedger (const UpdateLimits& limits = {});

    // What happened, as it happened.
    // A command that the unit answers with a status reply went out.
    void commandSent (CommandKind kind);
    // A status reply came (the reply handler).
    void statusReplyReceived (int status);
    // The exchange of a command of `kind`, which could last `limit`, was
    // answered after `roundTrip`; `ownAnswer` when the answer cannot be
    // another message's: the first copy, sent with every earlier reply
    // accounted for.
    void answered (CommandKind kind, Duration roundTrip, Duration limit, bool ownAnswer);
    // The listening after the first answer of `kind` has ended: a surplus
    // reply heard then shows that the link echoes this kind.
    void listenedAfterFirstAnswer (CommandKind kind);
    // The copies of one command left a reply that never came.
    void replyWentMissing() { ++exchangesWithMissingReplies; }

    // Questions.
    Tally tally() const { return { received, refused }; }
    // True when every reply asked for so far has come and none went missing.
    bool inStepNow() const { return received == expected && exchangesWithMissingReplies == 0; }
    int repliesPerSend (CommandKind kind) const;
    // Where the replies asked for by `copiesSent` copies of a command of
    // `kind` stand, counting from `beforeFirstCopy`.
    Settlement settlement (CommandKind kind, int copiesSent, Tally beforeFirstCopy) const;
    // True after the first answer of a kind whose echo is learnt, until it was listened after.
    bool wantsListeningAfter (CommandKind kind) const;
    bool surplusReply() const { return received > expected; }
    AnswerRhythm verdict() const;
    // A reply went missing: answers may run a message behind.
    bool answersMayRunBehind() const { return exchangesWithMissingReplies > 0; }

    // How long to listen for a copy after a first answer: the
    // enter-update-mode round trip, at least the floor and at most the
    // longest echo listening of the limits.
    Duration echoListenTime() const;
    // How long to listen before the finish command: the rest of a true
    // packet round trip that the last packet's exchange did not take, plus
    // the echo listening, at most the last packet's limit.
    Duration timeToListenBeforeFinish() const;

private:
    static constexpr size_t kindCount = (size_t) CommandKind::unknown + 1;

    Duration echoListenFloor;
    Duration longestEchoListen;
    int missingReplyExchangesForRanBehind;
    int expected = 0;
    int received = 0;
    int refused = 0;
    int lastRefusal = 0;
    int exchangesWithMissingReplies = 0;
    std::array<bool, kindCount> echoed {};
    std::array<bool, kindCount> listenedAfter {};
    Duration updateModeRoundTrip {};
    Duration firstTruePacketRoundTrip {};
    Duration lastPacketExchange {};
    Duration lastPacketLimit {};
};

// What --verbose and the command line's closing report say about a lost rhythm.
juce::String describeAnswerRhythm (AnswerRhythm rhythm);
