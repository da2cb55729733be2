// The session between the engine and its ports: only the opened input's
// messages reach the engine; an output whose driver stalls ends the update
// as a time-out and never holds up the session; what an output still holds
// is dropped once an update ended without succeeding.
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"

#include "StalledSend.h"
#include "SysExMessages.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// A reply that comes from any port but the one opened for the update is not
// the device's: a matching identity from elsewhere must not let the update go on.
TEST (UpdateSession, RepliesFromAnotherInputPortAreIgnored)
{
    struct OtherPort : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    } otherPort;

    DeviceSimulatorConfig config;
    config.silentFor = CommandMatch::commandsOf (CommandKind::identityRequest);
    SimulatedUpdate update (config, { 300, 50, 0.0 });

    std::thread engine ([&] { update.run(); });
    while (update.commands().empty())
        std::this_thread::yield();

    const unsigned char supported[4] = { 0x4B, 0x37, 0x01, 0x00 };
    const auto identity = createIdentityReply (supported);
    update.session.handleIncomingMidiMessage (
        &otherPort, juce::MidiMessage::createSysExMessage (identity.getData(), (int) identity.getSize()));
    engine.join();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Time out error(1)" });
    EXPECT_EQ (update.kinds(), std::vector<CommandKind> { CommandKind::identityRequest });
}
//==============================================================================
// The simulator's ports, with an output driver that takes the message with a
// given number (from 1) and never finishes it, behind a BoundedSender as the
// Windows ports are. With `goneAtStall` the simulated unit is unplugged as the
// driver stalls: under the send.
class StallingDriverPorts : public MidiPortSystem
{
public:
    StallingDriverPorts (int stallingMessage, bool goneAtStall) : stallAt (stallingMessage), gone (goneAtStall) {}

    juce::Array<MidiPortInfo> getInputPorts() override { return simulator.getInputPorts(); }
    juce::Array<MidiPortInfo> getOutputPorts() override { return simulator.getOutputPorts(); }

    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override
    {
        return simulator.openInput (identifier, receiver);
    }

    // The driver and the simulator's port are shared with the sender thread,
    // which may outlive this object while the send stays stalled (the unplug
    // comes before the stall, while the update runs).
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        std::shared_ptr<MidiOutputPort> wire = simulator.openOutput (identifier).port;
        openedWire = wire;
        return std::make_unique<BoundedSender> (
            [wire, stall = stall, stallAt = stallAt, sent = std::make_shared<int> (0),
             unplugged = gone ? &simulator : nullptr] (const juce::MidiMessage& m) {
                if (++*sent == stallAt)
                {
                    if (unplugged != nullptr)
                        unplugged->unplug();
                    stall->block();
                }
                else
                    wire->sendMessageNow (m);
            });
    }

    SimulatorPorts simulator;
    const std::shared_ptr<StalledSend> stall = std::make_shared<StalledSend>();
    std::weak_ptr<MidiOutputPort> openedWire; // the simulator's port behind the driver

private:
    const int stallAt;
    const bool gone;
};

struct StalledDriverCase
{
    const char* name;
    int stallingMessage;
    bool goneAtStall;
    const char* message;
};

class StalledDriver : public ::testing::TestWithParam<StalledDriverCase>
{
};

TEST_P (StalledDriver, EndsTheUpdateWithinItsLimitsAndTheSessionClosesWhileTheSendIsStuck)
{
    const auto& c = GetParam();
    Images images;
    const FirmwareImageSet imageSet (images.inLoadOrder());
    StallingDriverPorts system (c.stallingMessage, c.goneAtStall);
    RecordingListener listener;
    UpdateSession session (listener, [] { return false; }, fastLimits);
    session.setImages (imageSet);
    ASSERT_EQ (session.open (system, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier),
               std::nullopt);

    EXPECT_TRUE (returnsWithoutHanging ([&] { session.run(); }))
        << "the update waited for the stalled send";
    ASSERT_TRUE (system.stall->isBlocked());
    EXPECT_TRUE (returnsWithoutHanging ([&] { session.close(); })) << "closing waited for the stalled send";

    std::vector<juce::String> messages;
    for (const auto& box : listener.getBoxes())
        messages.push_back (box.message);
    EXPECT_EQ (messages, std::vector<juce::String> { c.message });
    EXPECT_EQ (listener.getEndedCount(), 1);
    // Every message before the stalled one reached the unit, none after it.
    EXPECT_EQ ((int) system.simulator.getDevice().getCommands().size(), c.stallingMessage - 1);

    system.stall->release();
    EXPECT_TRUE (isFreedSoon (system.openedWire)) << "the sender thread kept the port after its send ended";
}

// Messages in the order of an update of the shipped images: identity request,
// update mode, three erases and the packets (MainInfo's one packet is the
// fifth message, Preset's and Main's follow), finish the 179th.
const StalledDriverCase stalledDriverCases[] = {
    { "IdentityRequest", 1, false, "Time out error(1)" },
    { "EnterUpdateMode", 2, false, "Time out error(2)" },
    { "FirstErase", 3, false, "Time out error(3)" },
    { "CodePacket", 5, false, "Time out error(4)" },
    { "Finish", 179, false, "Time out error(5)" },
    { "IdentityRequestOfAnUnpluggedUnit", 1, true, "Device disconnected." },
    { "CodePacketOfAnUnpluggedUnit", 5, true, "Device disconnected." },
};

INSTANTIATE_TEST_SUITE_P (UpdateSession, StalledDriver, ::testing::ValuesIn (stalledDriverCases),
                          [] (const auto& info) { return std::string (info.param.name); });
// The window closing (or Ctrl-C) while a send is stalled, with the product's
// limits: the update ends at once, silently, not at the send's 30-second deadline.
TEST (StalledDriverStop, AStopRequestEndsTheUpdateWhileTheSendIsStuck)
{
    StallingDriverPorts system (1, false);
    RecordingListener listener;
    std::atomic<bool> stopRequested { false };
    UpdateSession session (listener, [&stopRequested] { return stopRequested.load(); }, UpdateLimits {});
    ASSERT_EQ (session.open (system, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier),
               std::nullopt);

    std::thread stopper ([&] {
        while (! system.stall->isBlocked())
            std::this_thread::yield();
        stopRequested = true;
    });
    EXPECT_TRUE (returnsWithoutHanging ([&] { session.identify(); }))
        << "the update waited for the stalled send after the stop request";
    stopper.join();
    session.close();

    EXPECT_TRUE (listener.getBoxes().empty());
    EXPECT_EQ (listener.getEndedCount(), 1);
    system.stall->release();
    EXPECT_TRUE (isFreedSoon (system.openedWire));
}

//==============================================================================
// The simulator's ports, each opened output noting what the session asks of
// it as the update ends: to drop what it still holds, and its release.
class DropNotingPorts : public MidiPortSystem
{
public:
    explicit DropNotingPorts (SimulatorPorts& wrapped) : simulator (wrapped) {}

    juce::Array<MidiPortInfo> getInputPorts() override { return simulator.getInputPorts(); }
    juce::Array<MidiPortInfo> getOutputPorts() override { return simulator.getOutputPorts(); }

    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override
    {
        return simulator.openInput (identifier, receiver);
    }

    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        return std::make_unique<NotingOutput> (std::move (simulator.openOutput (identifier).port), noted);
    }

    std::vector<std::string> noted;

private:
    class NotingOutput : public MidiOutputPort
    {
    public:
        NotingOutput (std::unique_ptr<MidiOutputPort> opened, std::vector<std::string>& notes)
            : port (std::move (opened)), noted (notes)
        {
        }
        ~NotingOutput() override { noted.push_back ("released"); }

        void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }
        void tellWhenGone (std::function<void()> onGone) override { port->tellWhenGone (std::move (onGone)); }
        void dropUnsent() override { noted.push_back ("dropped"); }

    private:
        const std::unique_ptr<MidiOutputPort> port;
        std::vector<std::string>& noted;
    };

    SimulatorPorts& simulator;
};

// Calls `onSent` with the kind of each message the session sends.
struct SentKinds : MidiTrafficListener
{
    void messageSent (const juce::MidiMessage& message) override
    {
        if (onSent)
            onSent (readCommand (message.getSysExData(), message.getSysExDataSize()).kind);
    }
    void messageReceived (const juce::MidiMessage&) override {}

    std::function<void (CommandKind)> onSent;
};

// What happens at the first code packet's send.
enum class AtFirstPacket
{
    nothing,
    stop,  // the window closing, Ctrl-C
    unplug // a millisecond later, while the packet waits for its answer
};

struct EndingCase
{
    const char* name;
    DeviceSimulatorConfig config;
    AtFirstPacket atFirstPacket;
    bool identityCheck; // identify() rather than run()
    Outcome outcome;
    bool dropped;
};

class UpdateEnding : public ::testing::TestWithParam<EndingCase>
{
};

// Every way an update ends, through the traffic listener's watched output as
// the window and the command line open it: what the output still holds is
// dropped before its release unless the update succeeded.
TEST_P (UpdateEnding, DropsWhatTheOutputStillHoldsUnlessTheUpdateSucceeded)
{
    using namespace std::chrono_literals;
    const auto& c = GetParam();
    SimulatedUpdate update (c.config);
    DropNotingPorts system (update.ports);
    SentKinds sent;
    sent.onSent = [&, packetsSent = 0] (CommandKind kind) mutable {
        if (kind != CommandKind::codePacket || ++packetsSent != 1)
            return;
        if (c.atFirstPacket == AtFirstPacket::stop)
            update.stopRequested = true;
        if (c.atFirstPacket == AtFirstPacket::unplug)
            update.clock.schedule (update.clock.now() + 1ms, [&] { update.ports.unplug(); });
    };
    update.session.watchTraffic (&sent);
    ASSERT_EQ (update.session.open (system, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier),
               std::nullopt);

    EXPECT_EQ (c.identityCheck ? update.session.identify() : update.run(), c.outcome);
    update.session.close();

    const auto expected = c.dropped ? std::vector<std::string> { "dropped", "released" }
                                    : std::vector<std::string> { "released" };
    EXPECT_EQ (system.noted, expected);
}

const EndingCase endingCases[] = {
    { "Completed", {}, AtFirstPacket::nothing, false, Outcome::completed, false },
    { "SupportedUnitIdentified", {}, AtFirstPacket::nothing, true, Outcome::supportedDevice, false },
    { "StoppedDuringACodePacket", {}, AtFirstPacket::stop, false, Outcome::cancelled, true },
    { "CodePacketUnanswered", silentFor (CommandMatch::packet (0)), AtFirstPacket::nothing, false,
      Outcome::packetTimedOut, true },
    { "CodePacketRefused", injected (CommandMatch::packet (0), 5), AtFirstPacket::nothing, false,
      Outcome::transferError, true },
    { "UnitGoneDuringACodePacket", silentFor (CommandMatch::packet (0)), AtFirstPacket::unplug, false,
      Outcome::deviceDisconnected, true },
    { "UnsupportedUnitIdentified", foreignDevice(), AtFirstPacket::nothing, true, Outcome::illegalDevice, true },
};

INSTANTIATE_TEST_SUITE_P (UpdateSession, UpdateEnding, ::testing::ValuesIn (endingCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// An output opened and released with no update run in between (the window
// closed before its thread ran one) leaves nothing that must reach the unit.
TEST (UpdateEnding, DropsWhatAnOutputHoldsWhenNoUpdateRanThrough)
{
    SimulatedUpdate update ({});
    DropNotingPorts system (update.ports);
    ASSERT_EQ (update.run(), Outcome::completed);
    ASSERT_EQ (update.session.open (system, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier),
               std::nullopt);
    update.session.close();

    EXPECT_EQ (system.noted, (std::vector<std::string> { "dropped", "released" }));
}
} // namespace
