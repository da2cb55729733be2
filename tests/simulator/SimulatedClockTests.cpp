// The tests' clock, and the simulated link and ports running on it: every
// message at its exact simulated moment, on the waiting thread.
#include "SimulatedClock.h"
#include "SimulatorConfigs.h"
#include "SimulatorPorts.h"
#include "UpdaterMessages.h"

#include <gtest/gtest.h>

#include <thread>

using namespace UpdaterMessages;
using namespace std::chrono_literals;

namespace
{
TEST (SimulatedClock, RunsWhatIsDueInTimeOrderThenJumpsToTheDeadline)
{
    SimulatedClock clock;
    const auto start = clock.now();
    std::vector<std::string> ran;
    // The inner lambda takes `what` by value because it runs long after note() has returned. It
    // reads the clock only when it runs, so the text holds the simulated millisecond of the run
    // and not that of the scheduling.
    const auto note = [&] (std::string what) {
        return [&, what] { ran.push_back (what + "@" + std::to_string ((clock.now() - start) / 1ms)); };
    };
    clock.schedule (start + 20ms, note ("c"));
    clock.schedule (start + 10ms, note ("a"));
    clock.schedule (start + 10ms, note ("b")); // the same moment: in the order scheduled
    // An action may schedule another while the wait is already running. 15 ms is before both "c"
    // at 20 ms and the deadline, so the same wait has to pick it up in its place between them.
    clock.schedule (start + 10ms, [&] { clock.schedule (start + 15ms, note ("scheduled by b")); });
    clock.schedule (start + 40ms, note ("after the deadline"));

    // The condition never holds, so the wait runs to its deadline and returns false. The clock
    // then stands at 30 ms, not at the last action's 20 ms, and the action due at 40 ms has not
    // run.
    EXPECT_FALSE (clock.waitUntil ([] { return false; }, start + 30ms));

    EXPECT_EQ (ran, (std::vector<std::string> { "a@10", "b@10", "scheduled by b@15", "c@20" }));
    EXPECT_EQ (clock.now(), start + 30ms);
}

TEST (SimulatedClock, AWaitEndsAtTheActionThatMakesItsConditionTrue)
{
    SimulatedClock clock;
    const auto start = clock.now();
    bool replied = false;
    int laterActions = 0;
    clock.schedule (start + 7ms, [&] { replied = true; });
    // Due 1 ms after the reply: it would run if the wait went on past the action that ended it.
    clock.schedule (start + 8ms, [&] { ++laterActions; });

    EXPECT_TRUE (clock.waitUntil ([&] { return replied; }, start + 1s));
    EXPECT_EQ (clock.now(), start + 7ms);
    EXPECT_EQ (laterActions, 0);

    // A condition already true runs nothing and takes no time.
    EXPECT_TRUE (clock.waitUntil ([] { return true; }, start + 1s));
    EXPECT_EQ (clock.now(), start + 7ms);
    // The action at 8 ms was left pending by the wait and is still in the queue. Moving from 7 ms
    // to 12 ms passes its moment, so it runs now.
    clock.advanceBy (5ms);
    EXPECT_EQ (laterActions, 1);
    EXPECT_EQ (clock.now(), start + 12ms);
}

//==============================================================================
// Records each message the input delivers, with the simulated moment and the thread.
struct TimedReceiver : MidiReceiver
{
    explicit TimedReceiver (SimulatedClock& c) : clock (c) {}

    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        // Measured from sentAt, which PortsOnTheClock::send() sets, so with several replies each
        // one counts from the latest send.
        arrivals.push_back ({ message, clock.now() - sentAt });
        threads.push_back (std::this_thread::get_id());
    }

    struct Arrival
    {
        juce::MidiMessage message;
        WaitClock::Clock::duration afterSend;
    };

    SimulatedClock& clock;
    WaitClock::TimePoint sentAt {};
    std::vector<Arrival> arrivals;
    std::vector<std::thread::id> threads;
};

struct PortsOnTheClock
{
    explicit PortsOnTheClock (DeviceSimulatorConfig config)
        : ports (std::move (config), &clock),
          input (ports.openInput (SimulatorPorts::portIdentifier, receiver).port),
          output (ports.openOutput (SimulatorPorts::portIdentifier).port)
    {
        // An input delivers nothing until it is started, so it is started before a test can send.
        input->start();
    }

    void send (const juce::MidiMessage& message)
    {
        // Stamped before the send, so that whatever the send sets off is measured from the same
        // moment.
        receiver.sentAt = clock.now();
        output->sendMessageNow (message);
    }

    // The order of these members matters. The ports take the clock's address and the input is
    // opened with the receiver, so both must be constructed first. Destruction runs in reverse:
    // the open ports go before the receiver and the clock they use.
    SimulatedClock clock;
    TimedReceiver receiver { clock };
    SimulatorPorts ports;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
};

TEST (SimulatedClockPorts, DeliverEachReplyAtItsExactMomentOnTheWaitingThread)
{
    // A cable of 100,000 baud carries a byte in 0.1 ms, there and back.
    const auto cableTime = [] (const juce::MidiMessage& sent, const juce::MidiMessage& reply) {
        // The raw size includes the F0 and F7 around the payload. The identity request has 4
        // payload bytes, so it is 6 bytes long and takes 600 us on its way out.
        return 100us * (sent.getRawDataSize() + reply.getRawDataSize());
    };
    const struct
    {
        const char* name;
        DeviceSimulatorConfig config;
        juce::MidiMessage message;
        std::chrono::milliseconds delay;
        bool cable;
    } cases[] = {
        { "no delay", {}, identityRequest(), 0ms, false },
        { "a reply delay", withReplyDelay (30), identityRequest(), 30ms, false },
        { "a cable", withCable (100000), identityRequest(), 0ms, true },
        { "a cable and a reply delay", withReplyDelay (5, withCable (100000)), enterUpdateMode(), 5ms, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a clock and a device of its own, so no state or pending delivery carries
        // over.
        PortsOnTheClock open (c.config);
        open.send (c.message);
        EXPECT_TRUE (open.receiver.arrivals.empty()) << "nothing before the clock moves";
        EXPECT_EQ (open.ports.getDevice().getCommands().size(), 0u);

        open.clock.advanceBy (1s);
        ASSERT_EQ (open.receiver.arrivals.size(), 1u);
        const auto& arrival = open.receiver.arrivals[0];
        // Exact equality works because simulated time has no jitter: the moment depends only on
        // the delay and the byte counts.
        EXPECT_EQ (arrival.afterSend, c.delay + (c.cable ? cableTime (c.message, arrival.message) : 0us));
        EXPECT_EQ (open.receiver.threads[0], std::this_thread::get_id());
    }
}

TEST (SimulatedClockPorts, AnEchoedReplyFollowsItsOriginalByItsTimeOnTheCable)
{
    PortsOnTheClock open (withCable (100000, doubledFor (CommandMatch::everyCommand())));
    open.send (enterUpdateMode());
    open.clock.advanceBy (1s);

    ASSERT_EQ (open.receiver.arrivals.size(), 2u);
    const auto& copy = open.receiver.arrivals[1];
    // Both copies share the request's crossing and the wait before the first reply, which cancel
    // out in the subtraction. What is left is the time the second copy itself needs on the cable.
    EXPECT_EQ (copy.afterSend - open.receiver.arrivals[0].afterSend, 100us * copy.message.getRawDataSize());
}

TEST (SimulatedClockPorts, AnUnpluggedDeviceLosesWhatWasOnItsWay)
{
    PortsOnTheClock open (withReplyDelay (10));
    open.send (identityRequest());
    // Half of the 10 ms delay, so the exchange is still under way when the device is unplugged.
    open.clock.advanceBy (5ms);
    open.ports.unplug();
    open.clock.advanceBy (1s);

    EXPECT_TRUE (open.receiver.arrivals.empty());
    // The request itself is lost, not just its reply: the device has recorded no command even
    // after another second.
    EXPECT_TRUE (open.ports.getDevice().getCommands().empty());
}
} // namespace
