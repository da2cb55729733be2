// Units whose answers run behind or come twice: an interface that holds each
// answer until the next message reaches the unit, or a MIDI path that echoes
// every answer. The answers carry no reference to their message, so a late or
// repeated answer can be taken for the answer to a packet the unit ignored.
// Every combination has one outcome, on the simulated clock: success with the
// finish received and the ROM exact, or the one message the row states.
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
using K = CommandKind;

const juce::String completedMessage ("Firmware update completed!");
const juce::String transferErrorMessage ("Transfer error occurred.");

constexpr UpdateLimits rhythmLimits = fastLimits;
// A cable ten times faster than a DIN cable, with limits scaled to match.
constexpr UpdateLimits tenfoldCableLimits { 3000, 100, UpdateLimits::productWireMsPerByte / 10, 10.0 };

// smallImages(): MainInfo is packet 0, Preset packets 1 to 3, Main 4 and 5.
constexpr int presetStart = 1, presetMiddle = 2, presetLast = 3, lastPacket = 5;

// The update, run to its end against a device of small images.
struct RhythmUpdate : SimulatedUpdate
{
    RhythmUpdate (DeviceSimulatorConfig config, UpdateLimits limits)
        : SimulatedUpdate (std::move (config), limits, smallImages())
    {
        run();
    }

    DeviceSimulator& device() { return ports.getDevice(); }
    bool romExact() { return device().romMismatch (images.inLoadOrder()).isEmpty(); }
    std::vector<AnswerRhythm> told() const { return listener.getRhythmProblems(); }
};

//==============================================================================
enum class Answers { latePackets, doubledPackets, lateErases, doubledErases, lateFinish, doubledFinish };
enum class Link { direct, replyDelay, cable };

struct RhythmCase
{
    Answers answers;
    int ignoredPacket; // -1: none
    Link link;
    Outcome outcome;
};

std::string nameOf (const RhythmCase& c)
{
    static const char* const answerNames[] = { "LatePackets", "DoubledPackets", "LateErases",
                                                "DoubledErases", "LateFinish", "DoubledFinish" };
    static const char* const linkNames[] = { "", "WithReplyDelay", "OverACable" };
    const std::string ignored = c.ignoredPacket < 0 ? "" : "IgnoringPacket" + std::to_string (c.ignoredPacket);
    return answerNames[(int) c.answers] + ignored + linkNames[(int) c.link];
}

void PrintTo (const RhythmCase& c, std::ostream* stream)
{
    *stream << nameOf (c);
}

DeviceSimulatorConfig configFor (const RhythmCase& c)
{
    DeviceSimulatorConfig config;
    switch (c.answers)
    {
        case Answers::latePackets: config = lateFor (CommandMatch::commandsOf (K::codePacket)); break;
        case Answers::doubledPackets: config = doubledFor (CommandMatch::commandsOf (K::codePacket)); break;
        case Answers::lateErases: config = lateFor (CommandMatch::commandsOf (K::erase)); break;
        case Answers::doubledErases: config = doubledFor (CommandMatch::commandsOf (K::erase)); break;
        case Answers::lateFinish: config = lateFor (CommandMatch::commandsOf (K::finish)); break;
        case Answers::doubledFinish: config = doubledFor (CommandMatch::commandsOf (K::finish)); break;
    }
    if (c.ignoredPacket >= 0)
        config = ignoring ({ c.ignoredPacket }, config);
    if (c.link == Link::replyDelay)
        config = withReplyDelay (10, config);
    if (c.link == Link::cable)
        config = withCable (tenTimesDin, config);
    return config;
}

// The outcome of each kind of answers on each link, without an ignored
// packet and with one (at the start, the middle or the end of the Preset
// region, or the update's last packet: the same outcome for all four).
struct RhythmGroup
{
    Answers answers;
    Link link;
    Outcome withoutIgnoredPacket;
    Outcome withIgnoredPacket;
};

constexpr auto completed = Outcome::completed;
constexpr auto transferError = Outcome::transferError;

const RhythmGroup rhythmGroups[] = {
    // An answer held until the next message looks like a lost reply. Here
    // replies go missing in two exchanges, so the answers may run behind and
    // the update ends before the finish; only over the cable, without an
    // ignored packet, does it stay in step.
    { Answers::latePackets, Link::direct, transferError, transferError },
    { Answers::latePackets, Link::replyDelay, transferError, transferError },
    { Answers::latePackets, Link::cable, completed, transferError },
    // Echoes are learnt from the first answer of their kind and followed.
    { Answers::doubledPackets, Link::direct, completed, completed },
    { Answers::doubledPackets, Link::replyDelay, completed, completed },
    { Answers::doubledPackets, Link::cable, completed, completed },
    { Answers::doubledErases, Link::direct, completed, completed },
    { Answers::doubledErases, Link::replyDelay, completed, completed },
    { Answers::doubledFinish, Link::direct, completed, completed },
    { Answers::doubledFinish, Link::replyDelay, completed, completed },
    // A held erase or finish answer never comes within the command's limit.
    { Answers::lateErases, Link::direct, Outcome::eraseTimedOut, Outcome::eraseTimedOut },
    { Answers::lateErases, Link::replyDelay, Outcome::eraseTimedOut, Outcome::eraseTimedOut },
    { Answers::lateFinish, Link::direct, Outcome::finishTimedOut, Outcome::finishTimedOut },
    { Answers::lateFinish, Link::replyDelay, Outcome::finishTimedOut, Outcome::finishTimedOut },
};

std::vector<RhythmCase> rhythmCases()
{
    std::vector<RhythmCase> cases;
    for (const auto& group : rhythmGroups)
    {
        cases.push_back ({ group.answers, -1, group.link, group.withoutIgnoredPacket });
        for (int ignored : { presetStart, presetMiddle, presetLast, lastPacket })
            cases.push_back ({ group.answers, ignored, group.link, group.withIgnoredPacket });
    }
    return cases;
}

int finishesSent (DeviceSimulator& device)
{
    const auto commands = device.getCommands();
    return (int) std::count_if (commands.begin(), commands.end(), [] (auto& c) { return c.kind == K::finish; });
}

class AnswersOutOfStep : public ::testing::TestWithParam<RhythmCase>
{
};

TEST_P (AnswersOutOfStep, EndAsTheRowSaysAndInSuccessOnlyWithTheRomExact)
{
    const auto& c = GetParam();
    RhythmUpdate update (configFor (c), c.link == Link::cable ? tenfoldCableLimits : rhythmLimits);

    EXPECT_EQ (update.outcome, c.outcome) << outcomeText (update.outcome);
    EXPECT_EQ (update.messages(), std::vector<juce::String> { outcomeText (c.outcome) });
    // The finish command goes out only after every packet was answered in step.
    const bool finishSent = c.outcome == Outcome::completed || c.outcome == Outcome::finishTimedOut;
    EXPECT_EQ (finishesSent (update.device()), finishSent ? 1 : 0);
    if (c.outcome == Outcome::completed)
    {
        EXPECT_TRUE (update.romExact()) << update.device().romMismatch (update.images.inLoadOrder());
    }
    // The rhythm is reported only as the reason for a transfer error: here
    // always answers that ran behind.
    const auto expectedReason = c.outcome == Outcome::transferError ? std::vector<AnswerRhythm> { AnswerRhythm::ranBehind }
                                                                     : std::vector<AnswerRhythm> {};
    EXPECT_EQ (update.told(), expectedReason);
}

INSTANTIATE_TEST_SUITE_P (Faults, AnswersOutOfStep, ::testing::ValuesIn (rhythmCases()),
                          [] (const auto& info) { return nameOf (info.param); });

//==============================================================================
// A link that echoes every answer of a kind shows it on the first one: from
// then on the engine takes the answers in pairs, so a packet the unit ignores
// is still sent again and the update completes with the ROM exact.
TEST (AnswersOutOfStepDetail, AnswersEchoedForAKindAreTakenInPairsAndTheUpdateCompletes)
{
    const std::pair<const char*, CommandMatch> cases[] = {
        { "every answer", CommandMatch::everyCommand() },
        { "erase answers", CommandMatch::commandsOf (K::erase) },
        { "packet answers", CommandMatch::commandsOf (K::codePacket) },
    };
    for (const auto& [name, doubled] : cases)
    {
        SCOPED_TRACE (name);
        RhythmUpdate update (withReplyDelay (5, doubledFor (doubled, ignoring ({ presetMiddle }))), rhythmLimits);

        EXPECT_EQ (update.messages(), std::vector<juce::String> { completedMessage });
        EXPECT_TRUE (update.romExact());
        EXPECT_TRUE (update.told().empty());
        EXPECT_EQ (finishesSent (update.device()), 1);
    }
}

// One answer echoed where no copy was listened for: the surplus shows at the
// next check, and the update ends there, before the finish command, with the
// reason.
TEST (AnswersOutOfStepDetail, AnAnswerThatComesTwiceUnexpectedlyEndsTheUpdateBeforeTheFinish)
{
    RhythmUpdate update (doubledFor (CommandMatch::packet (presetStart)), rhythmLimits);

    EXPECT_EQ (update.messages(), std::vector<juce::String> { transferErrorMessage });
    EXPECT_EQ (update.told(), std::vector<AnswerRhythm> { AnswerRhythm::cameTwice });
    EXPECT_EQ (finishesSent (update.device()), 0);
}

// The copy comes only with the next packet's answer, over a cable that
// delivers that answer a moment after it: the copy is taken for the next
// packet's answer, and each later answer for the packet after its own. The
// last packet's own answer comes after the last check, in the listening
// before the finish command, which is never sent.
TEST (AnswersOutOfStepDetail, ACopyTakenForTheNextPacketsAnswerEndsTheUpdateBeforeTheFinish)
{
    DeviceSimulatorConfig config;
    config.lateCopyFor = CommandMatch::packet (presetStart);
    RhythmUpdate update (withCable (tenTimesDin, config), tenfoldCableLimits);

    EXPECT_EQ (update.messages(), std::vector<juce::String> { transferErrorMessage });
    EXPECT_EQ (update.told(), std::vector<AnswerRhythm> { AnswerRhythm::cameTwice });
    EXPECT_EQ (finishesSent (update.device()), 0);
}

// An answer held until the next message looks like a lost reply once; after a
// spoilt packet was ignored it happens a second time, and the update ends
// before the finish command, whose arrival would leave the hole in the ROM.
TEST (AnswersOutOfStepDetail, AnswersRunningBehindPastAnIgnoredPacketNeverReachTheFinishCommand)
{
    RhythmUpdate update (lateFor (CommandMatch::commandsOf (K::codePacket), ignoring ({ presetMiddle })),
                         rhythmLimits);

    EXPECT_EQ (update.messages(), std::vector<juce::String> { transferErrorMessage });
    EXPECT_EQ (update.told(), std::vector<AnswerRhythm> { AnswerRhythm::ranBehind });
    EXPECT_EQ (finishesSent (update.device()), 0);
    EXPECT_FALSE (update.device().finished());
}

// The next-to-last packet's answer is held until the last packet arrives, and
// the unit ignores the last packet: the held answer is taken for the last
// packet's, and nothing but the finish command would show the lag. The reply
// that went missing makes the engine send the last packet once more before the
// finish, and the unit writes it then.
TEST (AnswersOutOfStepDetail, AnIgnoredLastPacketBehindALateAnswerIsWrittenBeforeTheFinish)
{
    RhythmUpdate update (lateFor (CommandMatch::packet (lastPacket - 1), ignoring ({ lastPacket })), rhythmLimits);

    EXPECT_EQ (update.messages(), std::vector<juce::String> { completedMessage });
    EXPECT_TRUE (update.romExact());
    const auto commands = update.device().getCommands();
    const auto sendsOfLastPacket = std::count_if (commands.begin(), commands.end(), [] (auto& c) {
        return c.kind == K::codePacket && c.packetIndex == lastPacket;
    });
    EXPECT_EQ (sendsOfLastPacket, 2);
    EXPECT_EQ (commands.back().kind, K::finish);
}

// A lost reply alone, or a spoilt packet alone, keeps the update going: the
// packet is sent again and the update completes with the ROM exact.
TEST (AnswersOutOfStepDetail, OneLostReplyOrOneIgnoredPacketStillCompletes)
{
    for (const auto& config : { droppedFor (presetMiddle, 1), ignoring ({ presetMiddle }) })
    {
        RhythmUpdate update (config, rhythmLimits);
        EXPECT_EQ (update.messages(), std::vector<juce::String> { completedMessage });
        EXPECT_TRUE (update.romExact());
        EXPECT_TRUE (update.told().empty());
    }
}

//==============================================================================
// The limits of the matching, varied: each decides what its comment in
// UpdateLimits says. A row's update ends in success with the ROM exact, or
// with the transfer error and the reason it states.
struct LimitCase
{
    const char* name;
    UpdateLimits limits;
    DeviceSimulatorConfig config;
    Outcome outcome;
    std::vector<AnswerRhythm> told;
};

void expectOutcome (const LimitCase& c)
{
    SCOPED_TRACE (c.name);
    RhythmUpdate update (c.config, c.limits);
    EXPECT_EQ (update.outcome, c.outcome) << outcomeText (update.outcome);
    EXPECT_EQ (update.told(), c.told);
    if (c.outcome == Outcome::completed)
        EXPECT_TRUE (update.romExact());
    else
        EXPECT_EQ (finishesSent (update.device()), 0);
}

// The answer to enter update mode comes twice over a DIN cable: the copy
// 2.2 ms (its time on the wire) after the original, which takes 4.2 ms there
// and back; the unit ignores the first send of a packet. A copy heard in the
// listening is followed: the packet's silence shows, it is sent again, and the
// update completes with the ROM exact. A listening shorter than the copy's
// delay misses it: the copy answers the next message, each later answer the
// message after its own, and the ignored packet passes as answered, never sent
// again (which the product's floor of 10 ms rules out).
TEST (MatchingLimits, TheEchoListeningFollowsTheRoundTripWithinTheFloorAndTheLongestListening)
{
    const struct
    {
        const char* name;
        double floorMs, longestMs;
        bool copyHeard;
    } cases[] = {
        { "as long as the round trip", 0.0, 50.0, true },
        { "the floor, above a longest listening of 1 ms", 10.0, 1.0, true },
        { "at most 1 ms, without a floor", 0.0, 1.0, false },
    };
    const auto config = withCable (31250, doubledFor (CommandMatch::commandsOf (K::enterUpdateMode),
                                                      ignoring ({ presetMiddle })));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateLimits limits { 3000, 100 }; // and the allowance for a DIN cable
        limits.echoListenFloorMs = c.floorMs;
        limits.longestEchoListenMs = c.longestMs;
        RhythmUpdate update (config, limits);

        const auto commands = update.device().getCommands();
        const auto sendsOfIgnoredPacket = std::count_if (commands.begin(), commands.end(), [] (auto& command) {
            return command.kind == K::codePacket && command.packetIndex == presetMiddle;
        });
        EXPECT_EQ (sendsOfIgnoredPacket, c.copyHeard ? 2 : 1);
        if (c.copyHeard)
        {
            EXPECT_EQ (update.outcome, completed) << outcomeText (update.outcome);
            EXPECT_TRUE (update.romExact());
        }
    }
}

// Replies lost in one exchange or in two: the answers count as running behind
// once they went missing in as many exchanges as the limits say.
TEST (MatchingLimits, AnswersRunBehindAfterAsManyExchangesWithMissingRepliesAsTheLimitsSay)
{
    const auto ranBehindAfter = [] (int exchanges) {
        UpdateLimits limits = rhythmLimits;
        limits.missingReplyExchangesForRanBehind = exchanges;
        return limits;
    };
    const auto lostOnce = droppedFor (presetMiddle, 1);
    const auto lostInTwoPackets = droppedFor (presetMiddle, 1, droppedFor (lastPacket - 1, 1));
    const LimitCase cases[] = {
        { "one lost reply, one runs behind", ranBehindAfter (1), lostOnce, transferError, { AnswerRhythm::ranBehind } },
        { "one lost reply, two run behind", ranBehindAfter (2), lostOnce, completed, {} },
        { "two lost replies, two run behind", ranBehindAfter (2), lostInTwoPackets, transferError,
          { AnswerRhythm::ranBehind } },
        { "two lost replies, three run behind", ranBehindAfter (3), lostInTwoPackets, completed, {} },
    };
    for (const auto& c : cases)
        expectOutcome (c);
}

// Over a cable ten times faster than a DIN cable, with no allowance for the
// wire, a full packet (150 ms on the wire) outlasts its limit of 100 ms: every
// one is sent twice, and the second copy's reply comes 150 ms after the
// first's. Waited for twice the packet limit, it is taken as the late reply
// it is; written off after one packet limit, it is taken for the next
// packet's answer, and the answers run behind.
TEST (MatchingLimits, ALateReplyIsWaitedForAsManyPacketLimitsAsTheLimitsSay)
{
    const auto writtenOffAfter = [] (int packetLimits) {
        UpdateLimits limits { 3000, 100, 0.0, 10.0 };
        limits.writeOffAfterQuietPacketLimits = packetLimits;
        return limits;
    };
    const auto cable = withCable (tenTimesDin);
    const LimitCase cases[] = {
        { "written off after two packet limits", writtenOffAfter (2), cable, completed, {} },
        { "written off after one packet limit", writtenOffAfter (1), cable, transferError,
          { AnswerRhythm::ranBehind } },
    };
    for (const auto& c : cases)
        expectOutcome (c);
}
} // namespace
