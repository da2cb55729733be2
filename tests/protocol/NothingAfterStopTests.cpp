// Once the update was asked to stop, its listener hears nothing but the
// record of the exchange that the stop ended, if any, and updateEnded(): no
// box, no progress, no event. A stop at every point of the conversation: in
// each kind of wait, in each listening, and from inside each of the
// listener's own calls; on the simulated clock.
// (The stops that meet sleep held off, which needs a system bus to fail to
// report sleepNotHeldOff, are in SleepHeldOffTests.cpp.)
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"

#include <gtest/gtest.h>

namespace
{
using K = CommandKind;
using std::chrono::milliseconds;

// smallImages(): MainInfo is packet 0, Preset packets 1 to 3, Main 4 and 5.
constexpr int lastPacket = 5;
constexpr juce::uint32 firstErase = 0x40000, mainInfoErase = 0xDF000;

// Where the stop comes: once the device has taken in a command that `after`
// matches (`attempt`: only that send of a packet), either `delay` later,
// through the stop query, or in the next listener call named `inCall`.
// `after` = {}: before anything is sent.
struct StopPoint
{
    const char* name;
    DeviceSimulatorConfig config;
    CommandMatch after;
    int attempt = -1; // -1: any send
    milliseconds delay {};
    std::string inCall {};
};

void PrintTo (const StopPoint& point, std::ostream* stream)
{
    *stream << point.name;
}

// The update of small images, stopped at `point`, noting every listener call
// made once the stop was requested.
class StoppedUpdate : public SimulatedUpdate
{
public:
    explicit StoppedUpdate (const StopPoint& stopPoint)
        : SimulatedUpdate (stopPoint.config, fastLimits, smallImages()), point (stopPoint)
    {
        stopWhen = [this] { return stopByQuery(); };
        listener.onCall = [this] (const char* call) { heard (call); };
    }

    std::vector<std::string> callsAfterStop;

    // A stop through the query the moment the device takes in a command
    // ends that command's exchange: its record still comes, since its
    // message went out.
    std::vector<std::string> callsAllowedAfterStop() const
    {
        const bool endsAnExchange = point.inCall.empty() && point.delay == milliseconds::zero()
                                    && point.after.scope != CommandMatch::Scope::none;
        if (endsAnExchange)
            return { "exchangeCompleted (stopped)", "updateEnded" };
        return { "updateEnded" };
    }

private:
    bool pointReached()
    {
        if (point.after.scope == CommandMatch::Scope::none)
            return true;
        const auto received = commands();
        return ! received.empty() && point.after.matches (received.back())
               && (point.attempt < 0 || received.back().attempt == point.attempt);
    }

    bool stopByQuery()
    {
        if (point.inCall.empty() && ! stopPlanned && pointReached())
        {
            stopPlanned = true;
            if (point.delay == milliseconds::zero())
                stopRequested = true;
            else
                clock.schedule (clock.now() + point.delay, [this] { stopRequested = true; });
        }
        return stopRequested;
    }

    void heard (const std::string& call)
    {
        if (stopRequested)
            callsAfterStop.push_back (call);
        if (call == point.inCall && pointReached())
            stopRequested = true;
    }

    const StopPoint point;
    bool stopPlanned = false;
};

class NothingAfterStop : public ::testing::TestWithParam<StopPoint>
{
};

TEST_P (NothingAfterStop, OnlyTheStoppedExchangeAndTheEndAreReported)
{
    StoppedUpdate update (GetParam());

    EXPECT_EQ (update.run(), Outcome::cancelled);
    ASSERT_TRUE (update.stopRequested) << "the stop point was never reached";
    EXPECT_EQ (update.callsAfterStop, update.callsAllowedAfterStop());
}

DeviceSimulatorConfig answered()
{
    return {};
}

const StopPoint stopPoints[] = {
    // A stop during each kind of wait, as the device takes in a command it
    // leaves unanswered, or answers at once.
    { "BeforeTheIdentityRequest", answered(), {} },
    { "WaitForTheIdentity", silentFor (CommandMatch::commandsOf (K::identityRequest)),
      CommandMatch::commandsOf (K::identityRequest) },
    { "WaitForUpdateMode", silentFor (CommandMatch::commandsOf (K::enterUpdateMode)),
      CommandMatch::commandsOf (K::enterUpdateMode) },
    { "WaitForAnErase", silentFor (CommandMatch::eraseOf (mainInfoErase)), CommandMatch::eraseOf (mainInfoErase) },
    { "WaitForACodePacket", silentFor (CommandMatch::packet (1)), CommandMatch::packet (1), 0 },
    { "WaitForAResentPacket", silentFor (CommandMatch::packet (1)), CommandMatch::packet (1), 1 },
    { "WaitForFinish", silentFor (CommandMatch::commandsOf (K::finish)), CommandMatch::commandsOf (K::finish) },
    { "PacketAnsweredAsTheStopComes", answered(), CommandMatch::packet (1) },
    { "FinishAnsweredAsTheStopComes", answered(), CommandMatch::commandsOf (K::finish) },
    // The second copy of packet 1 is answered at once; the first copy's reply
    // never comes and is waited for (twice the packet limit).
    { "SettlingOfLateReplies", droppedFor (1, 1), CommandMatch::packet (1), 1, milliseconds (5) },
    // The echo listening after the first erase and the listening before the
    // finish command both last 10 ms here.
    { "ListeningForAnEcho", answered(), CommandMatch::eraseOf (firstErase), -1, milliseconds (5) },
    { "ListeningBeforeFinish", answered(), CommandMatch::packet (lastPacket), -1, milliseconds (5) },

    // A stop from inside a listener call: what the engine does next once it returns.
    { "InIdentityAnswered", answered(), CommandMatch::commandsOf (K::identityRequest), -1, {}, "identityAnswered" },
    { "InRegionErased", answered(), CommandMatch::eraseOf (firstErase), -1, {}, "regionErased" },
    { "InProgressChanged", answered(), CommandMatch::packet (1), -1, {}, "progressChanged" },
    // A reply went missing: the last packet is then sent once more before the finish.
    { "InProgressChangedOfTheLastPacketBeforeItIsSentAgain", droppedFor (2, 1), CommandMatch::packet (lastPacket), -1,
      {}, "progressChanged" },
    { "InPacketResent", droppedFor (1, 1), CommandMatch::packet (1), -1, {}, "packetResent" },
    { "InExchangeCompletedOfUpdateMode", answered(), CommandMatch::commandsOf (K::enterUpdateMode), -1, {},
      "exchangeCompleted" },
    { "InExchangeCompletedOfAnErase", answered(), CommandMatch::eraseOf (mainInfoErase), -1, {}, "exchangeCompleted" },
    { "InExchangeCompletedOfAPacket", answered(), CommandMatch::packet (2), -1, {}, "exchangeCompleted" },
    { "InExchangeCompletedOfACopyThatTimedOut", droppedFor (1, 1), CommandMatch::packet (1), 0, {},
      "exchangeCompleted" },
    // Packet 1's answer comes twice, where no copy is listened for: the check
    // after it finds the answers out of step.
    { "InExchangeCompletedBeforeAnswersOutOfStep", doubledFor (CommandMatch::packet (1)), CommandMatch::packet (1), -1,
      {}, "exchangeCompleted" },
    { "InExchangeCompletedOfFinish", answered(), CommandMatch::commandsOf (K::finish), -1, {}, "exchangeCompleted" },
};

INSTANTIATE_TEST_SUITE_P (StopPoints, NothingAfterStop, ::testing::ValuesIn (stopPoints),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
