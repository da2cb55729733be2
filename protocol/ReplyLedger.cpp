/*
 * Keeps a balance of status replies: a send raises expected, a reply raises received, and more
 * received than expected means that some answer came twice. Listening after the first answer of a
 * kind can turn one surplus reply into a learnt echo, which doubles what later sends of that kind
 * expect. A send must be reported before its reply, or the reply counts as a surplus until the
 * send is added. The measured times set the listening times and play no part in the verdict.
 */
#include "ReplyLedger.h"

#include <algorithm>

namespace
{
// The kinds whose echo is learnt from their first answer. The finish command's
// answer is the last: nothing follows that a copy could be taken for.
bool echoIsLearntFor (CommandKind kind)
{
    return kind == CommandKind::enterUpdateMode || kind == CommandKind::erase || kind == CommandKind::codePacket;
}
} // namespace

juce::String describeAnswerRhythm (AnswerRhythm rhythm)
{
    switch (rhythm)
    {
        case AnswerRhythm::inStep: break;
        case AnswerRhythm::cameTwice:
            return "The unit's answers came twice, so the updater could not tell which message each answer "
                   "belonged to and stopped before the finish command. The update must be run again, over a "
                   "MIDI connection that does not echo or merge the unit's messages.";
        case AnswerRhythm::ranBehind:
            return "The unit's answers ran behind its messages (or were lost more than once), so the updater "
                   "could not tell which packet each answer belonged to and stopped before the finish command. "
                   "The update must be run again; if this repeats, use another MIDI interface.";
    }
    return {};
}

ReplyLedger::ReplyLedger (const UpdateLimits& limits)
    : echoListenFloor (limits.echoListenFloor()),
      longestEchoListen (limits.longestEchoListen()),
      missingReplyExchangesForRanBehind (limits.missingReplyExchangesForRanBehind)
{
}

void ReplyLedger::commandSent (CommandKind kind)
{
    expected += repliesPerSend (kind);
}

void ReplyLedger::statusReplyReceived (int status)
{
    ++received;
    if (status != 0)
    {
        ++refused;
        lastRefusal = status;
    }
}

void ReplyLedger::answered (CommandKind kind, Duration roundTrip, Duration limit, bool ownAnswer)
{
    if (kind == CommandKind::enterUpdateMode)
        updateModeRoundTrip = roundTrip;
    if (kind != CommandKind::codePacket)
        return;
    lastPacketExchange = roundTrip;
    lastPacketLimit = limit;
    // Zero means not measured yet, so the first packet answered by its own reply sets this and
    // later ones leave it alone.
    if (ownAnswer && firstTruePacketRoundTrip == Duration::zero())
        firstTruePacketRoundTrip = roundTrip;
}

void ReplyLedger::listenedAfterFirstAnswer (CommandKind kind)
{
    listenedAfter[(size_t) kind] = true;
    // After one send and two replies, expected goes from 1 to 2 and the next send adds 2. A third
    // reply would remain a surplus, and verdict() would give cameTwice.
    if (surplusReply())
    {
        echoed[(size_t) kind] = true;
        ++expected; // the answer just taken asked for its copy too
    }
}

int ReplyLedger::repliesPerSend (CommandKind kind) const
{
    return echoed[(size_t) kind] ? 2 : 1;
}

ReplyLedger::Settlement ReplyLedger::settlement (CommandKind kind, int copiesSent, Tally beforeFirstCopy) const
{
    // Two copies of an echoed kind ask for 4 replies. A single copy of a kind not echoed asks for
    // 1, so nothing is left to wait for after its answer.
    const int expectedReplies = copiesSent * repliesPerSend (kind);
    if (expectedReplies <= 1)
        return { Settlement::State::settled };
    // Tested before the count, so a refusal ends the wait even while other replies are still due.
    if (refused > beforeFirstCopy.refused)
        return { Settlement::State::refused, lastRefusal };
    if (received - beforeFirstCopy.received >= expectedReplies)
        return { Settlement::State::settled };
    return {};
}

bool ReplyLedger::wantsListeningAfter (CommandKind kind) const
{
    return echoIsLearntFor (kind) && ! listenedAfter[(size_t) kind];
}

AnswerRhythm ReplyLedger::verdict() const
{
    if (surplusReply())
        return AnswerRhythm::cameTwice;
    return exchangesWithMissingReplies >= missingReplyExchangesForRanBehind ? AnswerRhythm::ranBehind
                                                                            : AnswerRhythm::inStep;
}

ReplyLedger::Duration ReplyLedger::echoListenTime() const
{
    return std::max (echoListenFloor, std::min<Duration> (updateModeRoundTrip, longestEchoListen));
}

ReplyLedger::Duration ReplyLedger::timeToListenBeforeFinish() const
{
    // With a first round trip of 50 ms, a last exchange of 10 ms and 30 ms of echo listening, the
    // result is 70 ms unless the last packet's limit is shorter.
    const auto restOfTrueRoundTrip = std::max (Duration::zero(), firstTruePacketRoundTrip - lastPacketExchange);
    return std::min (lastPacketLimit, echoListenTime() + restOfTrueRoundTrip);
}
