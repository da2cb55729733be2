// The reply ledger alone: tables of what happened, and exactly what the
// ledger decides from them. No threads, no clock.
#include "ReplyLedger.h"

#include <gtest/gtest.h>

namespace
{
using K = CommandKind;
using std::chrono::milliseconds;

// Aggregate filled by position, so the order of the fields matters to the factories below. Which
// fields count depends on `type`: tell() reads the status for a reply only, and the round trip and
// `ownAnswer` for an answer only. The rest keep their defaults.
struct Event
{
    enum class Type { sent, reply, answered, listened, missing } type;
    K kind = K::unknown;
    int status = 0;
    milliseconds roundTrip {};
    bool ownAnswer = true;
};

Event sent (K kind) { return { Event::Type::sent, kind }; }
// A reply carries no kind: `K::unknown` only fills the place, and the ledger is given the status
// alone. Status 0 is an ordinary answer; the settlement table uses 255 as a refusal.
Event reply (int status = 0) { return { Event::Type::reply, K::unknown, status }; }
Event answered (K kind, int ms = 5, bool own = true) { return { Event::Type::answered, kind, 0, milliseconds (ms), own }; }
Event listened (K kind) { return { Event::Type::listened, kind }; }
Event missing() { return { Event::Type::missing }; }

// One message of `kind` answered once, in step, and listened after if it is the first of its kind.
std::vector<Event> inStep (K kind, bool first = false)
{
    // The order is the point: the reply arrives before the message counts as answered, and the
    // listening comes last. `first` is the caller's word and is not checked against earlier
    // events, so pass true just once per kind in a sequence.
    std::vector<Event> events { sent (kind), reply(), answered (kind) };
    if (first)
        events.push_back (listened (kind));
    return events;
}

// Lets a table row chain sequences in the order they happen, left before right. The left side is
// taken by value, so appending never changes a shared sequence such as `start`.
std::vector<Event> operator+ (std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Feeds events into a ledger that already exists, so a test can take a tally between two calls.
// replay() is the short form that starts from a new ledger.
void tell (ReplyLedger& ledger, const std::vector<Event>& events)
{
    for (const auto& e : events)
    {
        switch (e.type)
        {
            case Event::Type::sent: ledger.commandSent (e.kind); break;
            case Event::Type::reply: ledger.statusReplyReceived (e.status); break;
            // Every answer is given the same limit of 1000 ms. It is the cap that the last row of
            // the listening times runs into.
            case Event::Type::answered: ledger.answered (e.kind, e.roundTrip, milliseconds (1000), e.ownAnswer); break;
            case Event::Type::listened: ledger.listenedAfterFirstAnswer (e.kind); break;
            case Event::Type::missing: ledger.replyWentMissing(); break;
        }
    }
}

ReplyLedger replay (const std::vector<Event>& events, const UpdateLimits& limits = {})
{
    ReplyLedger ledger (limits);
    tell (ledger, events);
    return ledger;
}

// Update mode and one erase, both answered in step and both already listened after. A surplus
// reply in the events that follow therefore cannot be an echo learnt for these two kinds.
const auto start = inStep (K::enterUpdateMode, true) + inStep (K::erase, true);

//==============================================================================
struct RhythmCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
    // digits or underscores only.
    const char* name;
    std::vector<Event> events;
    AnswerRhythm verdict;
    int repliesPerPacket;
    bool mayRunBehind;
    // Last, with a default, so that just the rows that move the threshold need to name it.
    int missingReplyExchangesForRanBehind = UpdateLimits::productMissingReplyExchangesForRanBehind;
};

class LedgerRhythm : public ::testing::TestWithParam<RhythmCase>
{
};

TEST_P (LedgerRhythm, GivesTheVerdictThatTheEventsCallFor)
{
    const auto& c = GetParam();
    UpdateLimits limits;
    limits.missingReplyExchangesForRanBehind = c.missingReplyExchangesForRanBehind;
    const auto ledger = replay (c.events, limits);
    EXPECT_EQ (ledger.verdict(), c.verdict);
    // Asked for packets only, which is why the row with the echoed erase still expects 1.
    EXPECT_EQ (ledger.repliesPerSend (K::codePacket), c.repliesPerPacket);
    // Checked apart from the verdict because the two can differ: with the product's threshold, one
    // missing reply leaves the verdict at `inStep` although answers may already run behind.
    EXPECT_EQ (ledger.answersMayRunBehind(), c.mayRunBehind);
}

// The place of a reply decides its meaning. `EchoLearntFromTheFirstPacket` and
// `CopyAfterTheListening` hold the same events with the last two swapped: a second reply before
// `listened` teaches two replies per packet and stays in step, while one after it leaves the count
// at 1 and gives `cameTwice`.
const RhythmCase rhythmCases[] = {
    { "OneAnswerPerMessage", start + inStep (K::codePacket, true) + inStep (K::codePacket), AnswerRhythm::inStep, 1,
      false },
    // A copy heard in the listening after the first answer of a kind: the
    // link echoes that kind, and from then on it asks for two replies.
    { "EchoLearntFromTheFirstPacket",
      start + std::vector<Event> { sent (K::codePacket), reply(), answered (K::codePacket), reply(),
                                   listened (K::codePacket) },
      AnswerRhythm::inStep, 2, false },
    { "EchoedPacketsTakenInPairs",
      start + std::vector<Event> { sent (K::codePacket), reply(), answered (K::codePacket), reply(),
                                   listened (K::codePacket), sent (K::codePacket), reply(),
                                   answered (K::codePacket), reply() },
      AnswerRhythm::inStep, 2, false },
    // The echo of an erase says nothing about packets.
    { "EchoedErasesOnly",
      inStep (K::enterUpdateMode, true)
          + std::vector<Event> { sent (K::erase), reply(), answered (K::erase), reply(), listened (K::erase) }
          + inStep (K::codePacket, true),
      AnswerRhythm::inStep, 1, false },
    // A copy after the listening is a surplus that cannot be followed.
    { "CopyAfterTheListening", start + inStep (K::codePacket, true) + std::vector<Event> { reply() },
      AnswerRhythm::cameTwice, 1, false },
    { "CopyOfALaterPacketOfAKindListenedAfter",
      start + inStep (K::codePacket, true) + inStep (K::codePacket) + std::vector<Event> { reply() },
      AnswerRhythm::cameTwice, 1, false },
    { "OneReplyMissing", start + inStep (K::codePacket, true) + std::vector<Event> { missing() },
      AnswerRhythm::inStep, 1, true },
    { "RepliesMissingInTwoExchanges", start + inStep (K::codePacket, true) + std::vector<Event> { missing(), missing() },
      AnswerRhythm::ranBehind, 1, true },
    // Where the limits say so, one missing reply already counts as running
    // behind, or two do not yet.
    { "OneReplyMissingWhereOneRunsBehind", start + inStep (K::codePacket, true) + std::vector<Event> { missing() },
      AnswerRhythm::ranBehind, 1, true, 1 },
    { "RepliesMissingInTwoExchangesWhereThreeRunBehind",
      start + inStep (K::codePacket, true) + std::vector<Event> { missing(), missing() }, AnswerRhythm::inStep, 1, true,
      3 },
    { "RepliesMissingInThreeExchangesWhereThreeRunBehind",
      start + inStep (K::codePacket, true) + std::vector<Event> { missing(), missing(), missing() },
      AnswerRhythm::ranBehind, 1, true, 3 },
    // More answers than messages outweighs answers that ran behind.
    { "SurplusAndMissing",
      start + inStep (K::codePacket, true) + std::vector<Event> { missing(), missing(), reply() },
      AnswerRhythm::cameTwice, 1, true },
};

INSTANTIATE_TEST_SUITE_P (Events, LedgerRhythm, ::testing::ValuesIn (rhythmCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (LedgerListening, ListensAfterTheFirstAnswerOfEachLearntKindOnly)
{
    const struct
    {
        K kind;
        // The last two kinds expect false both times: reporting a listening for them must not
        // switch a wish to listen on.
        bool before, afterListening;
    } cases[] = {
        { K::enterUpdateMode, true, false },
        { K::erase, true, false },
        { K::codePacket, true, false },
        { K::finish, false, false },
        { K::identityRequest, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.kind);
        // A new ledger for each row, so that a listening noted for one kind cannot carry over to
        // the next.
        ReplyLedger ledger;
        EXPECT_EQ (ledger.wantsListeningAfter (c.kind), c.before);
        ledger.listenedAfterFirstAnswer (c.kind);
        EXPECT_EQ (ledger.wantsListeningAfter (c.kind), c.afterListening);
    }
}

//==============================================================================
// Where the replies of a command's copies stand, counted from before its first copy.
TEST (LedgerSettlement, SettlesOnlyWhenEveryCopyIsAnsweredAndStopsAtARefusal)
{
    using State = ReplyLedger::Settlement::State;
    const struct
    {
        const char* name;
        std::vector<Event> afterFirstCopy;
        // Must equal the number of `sent` events in the row, since settlement() is told the count
        // separately.
        int copies;
        State state;
        // The status of the refusing reply, or 0 when no copy was refused.
        int refusal;
    } cases[] = {
        { "one copy, answered", { sent (K::codePacket), reply() }, 1, State::settled, 0 },
        { "one copy, nothing to wait for even before its answer", { sent (K::codePacket) }, 1, State::settled, 0 },
        { "two copies, one answered", { sent (K::codePacket), sent (K::codePacket), reply() }, 2, State::waiting, 0 },
        { "two copies, both answered", { sent (K::codePacket), sent (K::codePacket), reply(), reply() }, 2,
          State::settled, 0 },
        { "two copies, the late one refused", { sent (K::codePacket), sent (K::codePacket), reply(), reply (255) }, 2,
          State::refused, 255 },
        { "three copies, the first two answered late", { sent (K::codePacket), sent (K::codePacket),
                                                         sent (K::codePacket), reply(), reply() },
          3, State::waiting, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReplyLedger ledger = replay (start);
        // Taken after `start` and before the first copy, so the two replies within `start` do not
        // count towards the copies. Without that starting point they could pass for answers to the
        // packets.
        const auto before = ledger.tally();
        tell (ledger, c.afterFirstCopy);
        const auto settlement = ledger.settlement (K::codePacket, c.copies, before);
        EXPECT_EQ (settlement.state, c.state);
        EXPECT_EQ (settlement.refusal, c.refusal);
    }
}

TEST (LedgerSettlement, AnEchoedKindAsksForTwoRepliesACopy)
{
    // The second erase reply comes before `listened`, which is what teaches the ledger that erases
    // are echoed.
    auto ledger = replay (inStep (K::enterUpdateMode, true)
                          + std::vector<Event> { sent (K::erase), reply(), answered (K::erase), reply(),
                                                 listened (K::erase) });
    // A snapshot that both settlement calls measure from. One copy now needs two replies: after
    // the first the state is waiting, after the second it is settled.
    const auto before = ledger.tally();
    ledger.commandSent (K::erase);
    ledger.statusReplyReceived (0);
    EXPECT_EQ (ledger.settlement (K::erase, 1, before).state, ReplyLedger::Settlement::State::waiting);
    ledger.statusReplyReceived (0);
    EXPECT_EQ (ledger.settlement (K::erase, 1, before).state, ReplyLedger::Settlement::State::settled);
    // Three messages have drawn five replies by now, yet nothing is surplus, because the echo of
    // each erase is expected.
    EXPECT_EQ (ledger.verdict(), AnswerRhythm::inStep);
}

//==============================================================================
// The listening times, from the round trips measured (the packet limit is
// 1000 ms), with the echo listening's floor and longest time of the limits
// (the product's: 10 ms and 50 ms).
TEST (LedgerTimes, EchoListeningAndTheListeningBeforeTheFinishFollowTheRoundTrips)
{
    // The rows hold answers alone, without sends or replies, as the times follow from round trips.
    // The echo time is the update-mode round trip, cut to the longest time and then raised to the
    // floor. With 30 ms, a longest of 5 and a floor of 10, that gives 5 and then 10, so the floor
    // wins.
    const struct
    {
        const char* name;
        int floorMs;
        std::vector<Event> events;
        int echoListenMs;
        // The echo time plus what the last packet's answer fell short of the true round trip, up
        // to the packet limit. For packets of 200 and 20 ms: 10 + (200 - 20) = 190. With the 900
        // ms answer left out: 10 + (200 - 50) = 160. For 2000 and 1 ms: 40 + 1999, cut to 1000.
        int beforeFinishMs;
        int longestEchoListenMs = 50;
    } cases[] = {
        { "a fast link: the floor", 10, { answered (K::enterUpdateMode, 1), answered (K::codePacket, 3) }, 10, 10 },
        { "the update-mode round trip", 10, { answered (K::enterUpdateMode, 30), answered (K::codePacket, 40) }, 30,
          30 },
        { "at most 50 ms", 10, { answered (K::enterUpdateMode, 400), answered (K::codePacket, 500) }, 50, 50 },
        { "at most the longest listening of the limits", 10,
          { answered (K::enterUpdateMode, 400), answered (K::codePacket, 500) }, 120, 120, 120 },
        { "a round trip below a longest listening of 20 ms", 10,
          { answered (K::enterUpdateMode, 15), answered (K::codePacket, 15) }, 15, 15, 20 },
        { "the floor above a longest listening of 5 ms", 10,
          { answered (K::enterUpdateMode, 30), answered (K::codePacket, 30) }, 10, 10, 5 },
        { "no floor", 0, { answered (K::enterUpdateMode, 2), answered (K::codePacket, 2) }, 2, 2 },
        // The last packet was answered sooner than a true round trip: its
        // own answer may still come, for the rest of that round trip.
        { "the rest of the true round trip",
          10,
          { answered (K::enterUpdateMode, 5), answered (K::codePacket, 200), answered (K::codePacket, 20) },
          10,
          190 },
        // Only an answer known to be its own gives the true round trip: here
        // the second copy of the first packet was answered.
        { "a re-sent copy's answer is no true round trip",
          10,
          { answered (K::enterUpdateMode, 5), answered (K::codePacket, 900, false), answered (K::codePacket, 200),
            answered (K::codePacket, 50) },
          10,
          160 },
        { "at most the last packet's limit",
          10,
          { answered (K::enterUpdateMode, 40), answered (K::codePacket, 2000), answered (K::codePacket, 1) },
          40,
          1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both limits are set before replay(), which builds the ledger from them.
        UpdateLimits limits;
        limits.echoListenFloorMs = c.floorMs;
        limits.longestEchoListenMs = c.longestEchoListenMs;
        const auto ledger = replay (c.events, limits);
        EXPECT_EQ (ledger.echoListenTime(), milliseconds (c.echoListenMs));
        EXPECT_EQ (ledger.timeToListenBeforeFinish(), milliseconds (c.beforeFinishMs));
    }
}
} // namespace
