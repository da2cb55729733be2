/*
 * Exercises the simulated MIDI ports in real time, where replies arrive on a thread other than the
 * test's. A typical test opens an input and an output under the same identifier, starts the input,
 * sends updater messages through the output and waits until the receiver has counted enough
 * replies. What a receiver collects crosses between the two threads, so it is kept behind a mutex,
 * a promise or an atomic. A test that starts its input stops it before the receiver goes away,
 * because stopping waits for a callback in progress. The delay checks are lower bounds, since a
 * busy machine can only make a reply later.
 */
#include "SimulatorPorts.h"
#include "UpdaterMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace UpdaterMessages;
using namespace std::chrono_literals;

namespace
{
// Records what the input delivers, and on which thread.
class RecordingReceiver : public MidiReceiver
{
public:
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override
    {
        {
            // One lock covers all three lists, so entry i of each belongs to the same message. The
            // block ends before notify_all(), so a woken waiter does not run straight into a mutex
            // that is still held.
            const std::lock_guard<std::mutex> guard (mutex);
            received.push_back (message);
            sources.push_back (source);
            threads.push_back (std::this_thread::get_id());
        }
        arrived.notify_all();
    }

    void portDisconnected (MidiInputPort* source) override
    {
        // Wakes nobody: waitFor() counts messages only, and tests read this list directly after
        // unplug().
        const std::lock_guard<std::mutex> guard (mutex);
        gone.push_back (source);
    }

    std::vector<MidiInputPort*> portsGone() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return gone;
    }

    // Generous: only a broken loopback waits this long.
    bool waitFor (size_t count, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> guard (mutex);
        // The count is the total since construction, so replies that came before this call are
        // included and the wait can return at once. The predicate also guards against spurious
        // wakeups. On a timeout the result is false.
        return arrived.wait_for (guard, limit, [&] { return received.size() >= count; });
    }

    std::vector<juce::MidiMessage> messages() const
    {
        // Returns a copy made under the lock, so the caller can index it while messages keep
        // arriving.
        const std::lock_guard<std::mutex> guard (mutex);
        return received;
    }

    std::vector<MidiInputPort*> sourcesSeen() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return sources;
    }

    std::vector<std::thread::id> threadsSeen() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return threads;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<juce::MidiMessage> received;
    std::vector<MidiInputPort*> sources;
    std::vector<std::thread::id> threads;
    std::vector<MidiInputPort*> gone;
};

struct OpenPorts
{
    // The input is opened but not started, so each test decides when replies begin to be heard.
    explicit OpenPorts (DeviceSimulatorConfig config = {}) : ports (std::move (config))
    {
        input = ports.openInput (SimulatorPorts::portIdentifier, receiver).port;
        output = ports.openOutput (SimulatorPorts::portIdentifier).port;
    }

    // The receiver is declared before the input that refers to it, so the input is destroyed
    // first.
    SimulatorPorts ports;
    RecordingReceiver receiver;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
};

TEST (SimulatorPortsTest, ListsOneInputAndOneOutputPort)
{
    SimulatorPorts ports;

    for (const auto& list : { ports.getInputPorts(), ports.getOutputPorts() })
    {
        ASSERT_EQ (list.size(), 1);
        EXPECT_EQ (list[0].name, "MIVO K7r Simulator");
        EXPECT_EQ (list[0].identifier, SimulatorPorts::portIdentifier);
    }
}

TEST (SimulatorPortsTest, CanHideItsPortsOrRefuseToOpenThem)
{
    SimulatorPorts ports;
    RecordingReceiver receiver;
    const auto id = SimulatorPorts::portIdentifier;

    // An identifier that is not the simulator's gives a null port.
    EXPECT_EQ (ports.openInput ("another port", receiver).port, nullptr);
    EXPECT_EQ (ports.openOutput ("another port").port, nullptr);

    // The two switches are independent: with inputs refused, the output still opens, and the other
    // way round below.
    ports.setInputOpens (false);
    EXPECT_EQ (ports.openInput (id, receiver).port, nullptr);
    EXPECT_NE (ports.openOutput (id).port, nullptr);

    ports.setInputOpens (true);
    ports.setOutputOpens (false);
    EXPECT_NE (ports.openInput (id, receiver).port, nullptr);
    EXPECT_EQ (ports.openOutput (id).port, nullptr);

    ports.setOutputOpens (true);
    // Both ports may open again at this point, so the null results below come from the hidden
    // listing alone.
    ports.setPortsListed (false);
    EXPECT_TRUE (ports.getInputPorts().isEmpty());
    EXPECT_TRUE (ports.getOutputPorts().isEmpty());
    EXPECT_EQ (ports.openInput (id, receiver).port, nullptr); // a port that has gone away
    EXPECT_EQ (ports.openOutput (id).port, nullptr);

    ports.setPortsListed (true);
    EXPECT_EQ (ports.getInputPorts().size(), 1);
}

TEST (SimulatorPortsTest, DeliversRepliesOnItsOwnThreadFromTheOpenedInput)
{
    OpenPorts open;
    open.input->start();

    open.output->sendMessageNow (identityRequest());

    ASSERT_TRUE (open.receiver.waitFor (1));
    open.input->stop();
    EXPECT_TRUE (open.receiver.messages()[0].isSysEx());
    // The source handed to the callback is the very object that openInput() returned, which lets a
    // receiver tell its inputs apart.
    EXPECT_EQ (open.receiver.sourcesSeen()[0], open.input.get());
    EXPECT_NE (open.receiver.threadsSeen()[0], std::this_thread::get_id());
    EXPECT_EQ (open.ports.getDevice().getCommands().size(), 1u);
}

TEST (SimulatorPortsTest, KeepsTheOrderOfReplies)
{
    OpenPorts open;
    open.input->start();

    // Accepted, wrong model byte, finished, accepted again, finished, no longer in update mode.
    open.output->sendMessageNow (enterUpdateMode());
    open.output->sendMessageNow (finish (0x00));
    open.output->sendMessageNow (finish());
    open.output->sendMessageNow (enterUpdateMode());
    open.output->sendMessageNow (finish());
    open.output->sendMessageNow (finish());

    ASSERT_TRUE (open.receiver.waitFor (6));
    open.input->stop();
    std::vector<int> statuses;
    for (auto& message : open.receiver.messages())
        statuses.push_back (statusOf (message));
    // The 4 is read with the default model byte, so even the reply to a wrong model byte carries
    // the unit's own; otherwise statusOf() would give -1. The 0 after it shows that the refused
    // finish did not end update mode.
    EXPECT_EQ (statuses, (std::vector<int> { 0, 4, 0, 0, 0, 3 }));
}

TEST (SimulatorPortsTest, SendsUnrelatedMidiBeforeEachReply)
{
    DeviceSimulatorConfig config;
    config.unrelatedMidi = true;
    OpenPorts open (config);
    const auto noise = createUnrelatedMidi (model);
    open.input->start();

    open.output->sendMessageNow (enterUpdateMode());
    open.output->sendMessageNow (finish());

    // Two replies, each preceded by the whole set of unrelated messages.
    ASSERT_TRUE (open.receiver.waitFor (2 * (noise.size() + 1)));
    open.input->stop();
    const auto messages = open.receiver.messages();
    ASSERT_EQ (messages.size(), 2 * (noise.size() + 1));
    for (size_t i = 0; i < messages.size(); ++i)
    {
        // The messages come in groups of noise.size() + 1, with the reply last. With 3 unrelated
        // messages, the groups are 4 long and the replies sit at indices 3 and 7.
        const bool reply = i % (noise.size() + 1) == noise.size();
        EXPECT_EQ (statusOf (messages[i]), reply ? 0 : -1) << i;
    }
}

TEST (SimulatorPortsTest, DelaysEachReply)
{
    DeviceSimulatorConfig config;
    config.replyDelayMs = 30;
    OpenPorts open (config);
    open.input->start();

    // Taken before the send, so the measured time cannot come out shorter than the delay.
    const auto sent = std::chrono::steady_clock::now();
    open.output->sendMessageNow (identityRequest());

    ASSERT_TRUE (open.receiver.waitFor (1));
    EXPECT_GE (std::chrono::steady_clock::now() - sent, 30ms);
    open.input->stop();
}

// Behind a cable the device gets a message only once it has crossed the
// cable, and its reply crosses back after it: on a 100,000-baud cable (0.1 ms
// a byte) a packet of about 1,140 bytes is answered no sooner than 110 ms
// after it was sent.
TEST (SimulatorPortsTest, MessagesAndRepliesCrossTheCableOneAfterTheOther)
{
    DeviceSimulatorConfig config;
    config.baud = 100000;
    OpenPorts open (config);
    open.input->start();
    const auto longMessage = packet (0xDF000, Bytes (984, 0x11)); // about 1,140 bytes with header and packing

    const auto sent = std::chrono::steady_clock::now();
    open.output->sendMessageNow (longMessage);
    EXPECT_TRUE (open.ports.getDevice().getCommands().empty()) << "the device has nothing before the bytes arrived";

    ASSERT_TRUE (open.receiver.waitFor (1));
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    open.input->stop();
    // At 0.1 ms a byte, about 1,140 bytes need some 114 ms to reach the device. The bound of 110
    // ms leaves room for the rounded size, and the reply's own crossing only adds to the time.
    EXPECT_GE (elapsed, 110ms);
    EXPECT_EQ (open.ports.getDevice().getCommands().size(), 1u);
}

TEST (SimulatorPortsTest, AnUnpluggedDeviceIsNoLongerListedAndNeitherReceivesNorAnswers)
{
    OpenPorts open;
    int outputTold = 0;
    open.output->tellWhenGone ([&] { ++outputTold; });
    // Must come before unplug(), because only a started input is told that its port has gone.
    open.input->start();
    open.ports.unplug();
    open.ports.unplug(); // told once all the same

    // Read straight after unplug() without waiting: the notice has to be given before that call
    // returns.
    EXPECT_EQ (open.receiver.portsGone(), std::vector<MidiInputPort*> { open.input.get() });
    EXPECT_EQ (outputTold, 1);

    open.output->sendMessageNow (identityRequest());

    // A short limit, as this wait is expected to run out.
    EXPECT_FALSE (open.receiver.waitFor (1, 50ms));
    open.input->stop();
    EXPECT_TRUE (open.ports.getDevice().getCommands().empty());
    EXPECT_TRUE (open.ports.getInputPorts().isEmpty());
    EXPECT_TRUE (open.ports.getOutputPorts().isEmpty());
}

// An output asked only after the unit went is told at once; an input that
// was not started when it went is told nothing.
TEST (SimulatorPortsTest, AnOutputAskingLateIsToldAtOnceAnInputNotStartedIsNot)
{
    OpenPorts open;
    open.ports.unplug();
    int outputTold = 0;
    open.output->tellWhenGone ([&] { ++outputTold; });

    EXPECT_EQ (outputTold, 1);
    EXPECT_TRUE (open.receiver.portsGone().empty());
}

TEST (SimulatorPortsTest, DeliversNothingBeforeStartOrAfterStop)
{
    DeviceSimulatorConfig config;
    config.replyDelayMs = 10;
    OpenPorts open (config);

    open.output->sendMessageNow (identityRequest()); // nobody listens yet: lost
    open.input->start();
    open.output->sendMessageNow (enterUpdateMode()); // still on its way when the input stops
    // The reply to enterUpdateMode() is 10 ms away, so stopping has to drop it rather than deliver
    // it late.
    open.input->stop();
    open.output->sendMessageNow (finish());

    std::this_thread::sleep_for (40ms); // well past the reply delay
    EXPECT_TRUE (open.receiver.messages().empty());
    // The device got all three messages, including those sent while the input was not running.
    // Only the replies were lost.
    EXPECT_EQ (open.ports.getDevice().getCommands().size(), 3u);

    open.input->start(); // a port can be started again, without the replies it missed
    open.output->sendMessageNow (finish());
    ASSERT_TRUE (open.receiver.waitFor (1));
    open.input->stop();
    ASSERT_EQ (open.receiver.messages().size(), 1u);
    // The unheard commands still changed the device: enterUpdateMode() took effect and the first
    // finish() ended update mode, so this second finish() is refused.
    EXPECT_EQ (statusOf (open.receiver.messages()[0]), SimulatorStatus::notInUpdateMode);
}

// Holds the receive thread inside the callback until the test lets it go.
class BlockingReceiver : public MidiReceiver
{
public:
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override
    {
        // A promise can be set only once and throws the second time, so this receiver is good for
        // a single message.
        entered.set_value();
        std::this_thread::sleep_for (20ms);
        // Set as the last step: if stop() returned during the sleep, the test would still read
        // false.
        left = true;
    }

    std::promise<void> entered;
    std::atomic<bool> left { false };
};

TEST (SimulatorPortsTest, StopWaitsForACallbackInProgress)
{
    SimulatorPorts ports;
    BlockingReceiver receiver;
    auto input = ports.openInput (SimulatorPorts::portIdentifier, receiver).port;
    auto output = ports.openOutput (SimulatorPorts::portIdentifier).port;
    input->start();

    output->sendMessageNow (identityRequest());
    // Without this wait, stop() could come before the delivery and there would be no callback to
    // wait for.
    receiver.entered.get_future().wait();
    input->stop();

    EXPECT_TRUE (receiver.left);
}

TEST (SimulatorPortsTest, PortsOutliveThePortSystem)
{
    // Declared outside the block, so that the receiver and both ports are still there after the
    // port system is destroyed.
    RecordingReceiver receiver;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    {
        SimulatorPorts ports;
        input = ports.openInput (SimulatorPorts::portIdentifier, receiver).port;
        output = ports.openOutput (SimulatorPorts::portIdentifier).port;
    }
    // Starting, sending and receiving all happen after the SimulatorPorts object is gone, so the
    // open ports must not depend on its lifetime.
    input->start();

    output->sendMessageNow (identityRequest());

    EXPECT_TRUE (receiver.waitFor (1));
    input->stop();
}
} // namespace
