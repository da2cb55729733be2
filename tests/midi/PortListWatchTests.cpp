#include "PortListWatch.h"
#include "StalledSend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
using namespace std::chrono_literals;
constexpr auto patience = std::chrono::seconds (10); // only a broken watch waits this long

// A list with one port, "port", until it is taken out.
struct ChangingList
{
    juce::Array<MidiPortInfo> ports() const
    {
        ++asked;
        if (! listed)
            return {};
        return { MidiPortInfo { "Port", "port" }, MidiPortInfo { "Other", "other" } };
    }

    std::atomic<bool> listed { true };
    mutable std::atomic<int> asked { 0 };
};

// Counts what it is told, and waits for it.
class GoneCount
{
public:
    void tell()
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++told;
        changed.notify_all();
    }

    bool waitForOne()
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, patience, [this] { return told > 0; });
    }

    int count()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return told;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int told = 0;
};

// An input whose own stream may end, as a byte-stream port's does.
class EndingInput final : public MidiInputPort
{
public:
    explicit EndingInput (MidiReceiver& receiverToTell) : receiver (receiverToTell) {}
    void start() override {}
    void stop() override {}
    void end() { receiver.portDisconnected (this); }

    MidiReceiver& receiver;
};

class Receiver final : public MidiReceiver
{
public:
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override {}
    void portDisconnected (MidiInputPort* source) override
    {
        sources.push_back (source);
        gone.tell();
    }

    GoneCount gone;
    std::vector<MidiInputPort*> sources; // read once `gone` has told
};

class SilentOutput final : public MidiOutputPort
{
public:
    void sendMessageNow (const juce::MidiMessage&) override {}
    void tellWhenGone (std::function<void()> onGone) override { signal.tellWhenGone (std::move (onGone)); }
    void dropUnsent() override { ++drops; }
    PortGoneSignal signal;
    int drops = 0;
};
} // namespace

TEST (PortListWatch, TellsOnceWhenThePortLeavesItsList)
{
    ChangingList list;
    GoneCount gone;
    {
        PortListWatch watch ([&] { return list.ports(); }, "port", [&] { gone.tell(); }, 1ms);
        while (list.asked < 3) // still listed: nothing told
            std::this_thread::sleep_for (1ms);
        EXPECT_EQ (gone.count(), 0);
        list.listed = false;
        ASSERT_TRUE (gone.waitForOne());
    }
    EXPECT_EQ (gone.count(), 1);
}

// A period of an hour: ending the watch does not wait it out.
TEST (PortListWatch, EndsAtOnceAndTellsNothingAfterwards)
{
    ChangingList list;
    GoneCount gone;
    EXPECT_TRUE (returnsWithoutHanging ([&] {
        PortListWatch watch ([&] { return list.ports(); }, "port", [&] { gone.tell(); }, 1h);
    }));
    list.listed = false;
    EXPECT_EQ (gone.count(), 0);
    EXPECT_EQ (list.asked, 0);
}

// The watched input is the source the receiver sees, however the unit went:
// the list, or the port's own stream; told once, from start() on only.
TEST (PortListWatch, AWatchedInputTellsItsReceiverOnceAsItsOwnSource)
{
    ChangingList list;
    Receiver receiver;
    EndingInput* opened = nullptr;
    auto input = openListWatchedInput ([&] { return list.ports(); }, "port", receiver,
                                       [&] (MidiReceiver& watched) {
                                           auto port = std::make_unique<EndingInput> (watched);
                                           opened = port.get();
                                           return port;
                                       },
                                       1ms);
    ASSERT_NE (input, nullptr);
    list.listed = false; // not started: not watched yet
    std::this_thread::sleep_for (5ms);
    EXPECT_EQ (receiver.gone.count(), 0);

    input->start();
    ASSERT_TRUE (receiver.gone.waitForOne());
    opened->end();
    input->stop();
    EXPECT_EQ (receiver.gone.count(), 1);
    EXPECT_EQ (receiver.sources, std::vector<MidiInputPort*> { input.get() });
}

TEST (PortListWatch, AWatchedOutputFiresOnceForTheListOrItsOwnSignal)
{
    for (const bool ownSignal : { false, true })
    {
        ChangingList list;
        GoneCount gone;
        auto port = std::make_unique<SilentOutput>();
        auto* inner = port.get();
        auto output = listWatchedOutput ([&] { return list.ports(); }, "port", std::move (port), 1ms);
        output->tellWhenGone ([&] { gone.tell(); });

        if (ownSignal)
            inner->signal.fire();
        const int askedBefore = list.asked;
        list.listed = false;
        ASSERT_TRUE (gone.waitForOne());
        while (list.asked == askedBefore) // the watch sees the port gone too
            std::this_thread::sleep_for (1ms);
        output.reset(); // the watch has ended: nothing more can come
        EXPECT_EQ (gone.count(), 1) << (ownSignal ? "its own signal" : "the list");
    }
}

// A card's raw output sits under the watch: a drop that stopped at the watch
// would leave the kernel sending after a stop.
TEST (PortListWatch, AWatchedOutputPassesADropOnToItsPort)
{
    ChangingList list;
    auto port = std::make_unique<SilentOutput>();
    auto* inner = port.get();
    auto output = listWatchedOutput ([&] { return list.ports(); }, "port", std::move (port), 1h);
    output->dropUnsent();
    EXPECT_EQ (inner->drops, 1);
}

TEST (PortListWatch, NothingIsOpenedWhenThePortWillNotOpen)
{
    ChangingList list;
    Receiver receiver;
    EXPECT_EQ (openListWatchedInput ([&] { return list.ports(); }, "port", receiver,
                                     [] (MidiReceiver&) { return std::unique_ptr<MidiInputPort>(); }),
               nullptr);
    EXPECT_EQ (listWatchedOutput ([&] { return list.ports(); }, "port", nullptr), nullptr);
}
