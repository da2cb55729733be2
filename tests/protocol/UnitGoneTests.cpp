// The unit goes away in the middle of the conversation, on each transport
// that builds here: the engine hears of it only through the ports' signal,
// ends its wait, sends nothing more and returns Outcome::deviceDisconnected.
//
// - the simulator's ports, on the simulated clock (unplugged);
// - byte-stream ports over a real device program's pipes (the program killed);
// - the system ports' list watch over ports whose list drops them (the
//   simulator's, taken out of its list while its unit stays silent).
//
// Where the clock is real, the limits are far longer than any test takes:
// only the signal can end the wait.

#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"

#include "ByteStreamPorts.h"
#include "PortListWatch.h"
#include "SysExMessages.h"

#include "platform/ChildProcess.h"
#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;

// Where in the conversation the unit goes.
enum class Point
{
    identityWait, // while the identity request waits for its answer
    packetWait,   // while code packet 3 waits for its answer
    betweenPackets // after packet 2 was answered, before packet 3 goes out
};

enum class Transport
{
    simulator,
    deviceProgram,
    listedPorts
};

constexpr int silentPacket = 3;
constexpr UpdateLimits neverOnTime { 30000, 30000, 0.0, 10.0 };

// The unit never answers the command it goes away on (packet 3 also between
// packets: the list watch's unit would otherwise go on answering).
CommandMatch silentCommandAt (Point point)
{
    return point == Point::identityWait ? CommandMatch::commandsOf (CommandKind::identityRequest)
                                        : CommandMatch::packet (silentPacket);
}

// One transport to a unit that can be made to go away.
class Unit
{
public:
    virtual ~Unit() = default;
    virtual WaitClock* clock() { return nullptr; }
    virtual UpdateLimits limits() const { return neverOnTime; }
    virtual void open (UpdateSession& session) = 0;
    // On the update thread, just before the message is sent.
    virtual void goWhileItWaits() { go(); }
    virtual void go() = 0;
};

class SimulatedUnit final : public Unit
{
public:
    explicit SimulatedUnit (Point point) : ports (silentFor (silentCommandAt (point)), &simulatedClock) {}

    WaitClock* clock() override { return &simulatedClock; }
    UpdateLimits limits() const override { return fastLimits; }
    void open (UpdateSession& session) override
    {
        ASSERT_EQ (session.open (ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier), std::nullopt);
    }
    // A millisecond into the wait, on the clock.
    void goWhileItWaits() override { simulatedClock.schedule (simulatedClock.now() + 1ms, [this] { go(); }); }
    void go() override { ports.unplug(); }

private:
    SimulatedClock simulatedClock;
    SimulatorPorts ports;
};

// mivo-device-sim --stdio, as `mivo-updater-cli --device-cmd` runs it.
class DeviceProgramUnit final : public Unit
{
public:
    explicit DeviceProgramUnit (Point point)
    {
        platform::testing::ignoreBrokenPipes();
        const auto silent = point == Point::identityWait ? "identity" : "packet@" + std::to_string (silentPacket);
        started = program.start ({ MIVO_DEVICE_SIM, "--stdio", "--silent", silent }, {});
    }
    ~DeviceProgramUnit() override { program.finish (2000); }

    void open (UpdateSession& session) override
    {
        ASSERT_TRUE (started) << program.describeStartError();
        auto& replies = program.output();
        session.open (
            [&replies] (MidiReceiver& receiver) { return std::make_unique<ByteStreamMidiInput> (replies, receiver); },
            std::make_unique<ByteStreamMidiOutput> (program.input()));
    }
    void go() override { platform::testing::sendSignal (program.processId(), platform::testing::Signal::kill); }

private:
    platform::SpawnedProcess program;
    bool started = false;
};

// The simulator's ports behind the system ports' list watch: going is only
// leaving the list, which nothing but the watch tells.
class ListedUnit final : public Unit, private MidiPortSystem
{
public:
    explicit ListedUnit (Point point) : simulator (silentFor (silentCommandAt (point))) {}

    void open (UpdateSession& session) override
    {
        ASSERT_EQ (session.open (*this, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier), std::nullopt);
    }
    void go() override { simulator.setPortsListed (false); }

private:
    static constexpr auto watchPeriod = 5ms;

    juce::Array<MidiPortInfo> getInputPorts() override { return simulator.getInputPorts(); }
    juce::Array<MidiPortInfo> getOutputPorts() override { return simulator.getOutputPorts(); }
    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override
    {
        return openListWatchedInput ([this] { return simulator.getInputPorts(); }, identifier, receiver,
                                     [&] (MidiReceiver& watched) { return simulator.openInput (identifier, watched).port; },
                                     watchPeriod);
    }
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        return listWatchedOutput ([this] { return simulator.getOutputPorts(); }, identifier,
                                  simulator.openOutput (identifier).port, watchPeriod);
    }

    SimulatorPorts simulator;
};

std::unique_ptr<Unit> makeUnit (Transport transport, Point point)
{
    switch (transport)
    {
        case Transport::simulator:
            return std::make_unique<SimulatedUnit> (point);
        case Transport::deviceProgram:
            return std::make_unique<DeviceProgramUnit> (point);
        case Transport::listedPorts:
            break;
    }
    return std::make_unique<ListedUnit> (point);
}

// Counts what the engine sends, and makes the unit go at its point.
class UnitGoneAt final : public MidiTrafficListener
{
public:
    UnitGoneAt (Unit& unitToUnplug, Point where) : unit (unitToUnplug), point (where) {}

    void messageSent (const juce::MidiMessage& message) override
    {
        ++sent;
        const auto kind = readCommand (message.getSysExData(), message.getSysExDataSize()).kind;
        const bool packet = kind == CommandKind::codePacket && codePackets++ == silentPacket;
        if ((point == Point::identityWait && kind == CommandKind::identityRequest)
            || (point == Point::packetWait && packet))
            unplugNow (&Unit::goWhileItWaits);
    }
    void messageReceived (const juce::MidiMessage&) override {}

    // Once packet 2 has been answered.
    void packetAnswered (int answered)
    {
        if (point == Point::betweenPackets && answered == silentPacket)
            unplugNow (&Unit::go);
    }

    int sentAfterGoing() const { return sent - sentBeforeGoing; }
    bool hasGone() const { return sentBeforeGoing >= 0; }

private:
    void unplugNow (void (Unit::*how)())
    {
        sentBeforeGoing = sent; // with the message whose answer it then never gives
        (unit.*how)();
    }

    Unit& unit;
    const Point point;
    int sent = 0;
    int codePackets = 0;
    int sentBeforeGoing = -1;
};

// Whether a wait ran out: the unit's going must end it first.
class ExchangeWatcher final : public RecordingListener
{
public:
    void exchangeCompleted (const ExchangeRecord& record) override { timeOuts += record.timedOut ? 1 : 0; }
    int timeOuts = 0; // the update thread's
};

class UnitGone : public ::testing::TestWithParam<std::tuple<Transport, Point>>
{
protected:
    Transport transport() const { return std::get<0> (GetParam()); }
    Point point() const { return std::get<1> (GetParam()); }
};

TEST_P (UnitGone, TheUpdateEndsAsDisconnectedAndNothingMoreIsSent)
{
    Images images;
    const FirmwareImageSet imageSet (images.inLoadOrder());
    const auto unit = makeUnit (transport(), point());
    UnitGoneAt going (*unit, point());
    ExchangeWatcher listener;
    int packetsAnswered = 0;
    listener.onProgress = [&] (int) { going.packetAnswered (++packetsAnswered); };

    UpdateSession session (listener, [] { return false; }, unit->limits(), unit->clock());
    session.setImages (imageSet);
    session.watchTraffic (&going);
    unit->open (session);
    const auto outcome = session.run();
    session.close();

    ASSERT_TRUE (going.hasGone());
    EXPECT_EQ (outcome, Outcome::deviceDisconnected);
    std::vector<juce::String> boxes;
    for (const auto& box : listener.getBoxes())
        boxes.push_back (box.message);
    EXPECT_EQ (boxes, std::vector<juce::String> { "Device disconnected." });
    EXPECT_EQ (listener.getEndedCount(), 1);
    EXPECT_EQ (listener.timeOuts, 0) << "a wait ran to its limit";
    // Between packets a transport that tells a moment late may see the next
    // packet go out once; a wait sends nothing more, nor any copy.
    const bool nextMayGo = point() == Point::betweenPackets && transport() != Transport::simulator;
    EXPECT_LE (going.sentAfterGoing(), nextMayGo ? 1 : 0);
    EXPECT_EQ (session.leftFirmwareIncomplete(), point() != Point::identityWait);
}

std::string caseName (const ::testing::TestParamInfo<std::tuple<Transport, Point>>& info)
{
    static const char* const transports[] = { "Simulator", "DeviceProgram", "ListedPorts" };
    static const char* const points[] = { "DuringTheIdentityWait", "DuringAPacketsWait", "BetweenPackets" };
    return std::string (transports[(int) std::get<0> (info.param)]) + "_" + points[(int) std::get<1> (info.param)];
}

INSTANTIATE_TEST_SUITE_P (EveryTransport, UnitGone,
                          ::testing::Combine (::testing::Values (Transport::simulator, Transport::deviceProgram,
                                                                 Transport::listedPorts),
                                              ::testing::Values (Point::identityWait, Point::packetWait,
                                                                 Point::betweenPackets)),
                          caseName);
} // namespace

//==============================================================================
// The engine's other waits, on the simulated clock: the unit goes while the
// engine listens for an echo, settles the replies of a re-sent packet or
// listens before the finish, or before the update begins. Each ends there:
// nothing more is sent.
namespace
{
// Counts the messages sent, and calls `onSent` with each before it goes.
class Sends final : public MidiTrafficListener
{
public:
    void messageSent (const juce::MidiMessage& message) override
    {
        ++count;
        if (onSent)
            onSent (readCommand (message.getSysExData(), message.getSysExDataSize()).kind);
    }
    void messageReceived (const juce::MidiMessage&) override {}

    std::function<void (CommandKind)> onSent;
    int count = 0;
};

// The engine's update, its sends counted (the session opened again to watch them).
struct WatchedUpdate
{
    explicit WatchedUpdate (DeviceSimulatorConfig config) : update (std::move (config))
    {
        update.session.watchTraffic (&sends);
        update.session.open (update.ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier);
    }

    // A millisecond after the `nth` send of `kind`, from 1.
    void unplugAfterSend (CommandKind kind, int nth)
    {
        sends.onSent = [this, kind, nth, seen = 0] (CommandKind sent) mutable {
            if (sent == kind && ++seen == nth)
                unplugSoon();
        };
    }

    void unplugSoon()
    {
        update.clock.schedule (update.clock.now() + 1ms, [this] { unplugNow(); });
    }

    void unplugNow()
    {
        sentBeforeGoing = sends.count;
        goneAt = update.clock.now();
        update.ports.unplug();
    }

    Sends sends;
    SimulatedUpdate update;
    int sentBeforeGoing = -1;
    WaitClock::TimePoint goneAt {};
};

struct WaitCase
{
    const char* name;
    DeviceSimulatorConfig config;
    CommandKind afterSendOf; // unknown: as the last packet is answered
    int nth;
    bool incomplete;
};

void PrintTo (const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnitGoneDuringAWait : public ::testing::TestWithParam<WaitCase>
{
};
} // namespace

TEST_P (UnitGoneDuringAWait, EndsTheUpdateThereAsDisconnected)
{
    const auto& c = GetParam();
    WatchedUpdate watched (c.config);
    auto& update = watched.update;
    if (c.afterSendOf != CommandKind::unknown)
        watched.unplugAfterSend (c.afterSendOf, c.nth);
    else
        update.listener.onProgress = [&] (int written) {
            if (written == update.images.total())
                watched.unplugNow();
        };

    EXPECT_EQ (update.run(), Outcome::deviceDisconnected);
    ASSERT_GE (watched.sentBeforeGoing, 0);
    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Device disconnected." });
    EXPECT_EQ (watched.sends.count, watched.sentBeforeGoing);
    EXPECT_TRUE (update.clock.now() == watched.goneAt) << "a wait ran on after the unit had gone";
    EXPECT_EQ (update.session.leftFirmwareIncomplete(), c.incomplete);
}

const WaitCase waitCases[] = {
    { "ListeningForAnEchoOfEnterUpdateMode", {}, CommandKind::enterUpdateMode, 1, false },
    // Packet 2's first reply is lost: its copy is answered, and the engine
    // waits for the lost one; the unit goes then.
    { "SettlingTheRepliesOfAResentPacket", droppedFor (2, 1), CommandKind::codePacket, 4, true },
    { "ListeningBeforeTheFinish", {}, CommandKind::unknown, 0, true },
};

INSTANTIATE_TEST_SUITE_P (Engine, UnitGoneDuringAWait, ::testing::ValuesIn (waitCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Gone between opening and running (the window's "Execute"): not even the
// identity request goes out; the cable check (--identify) ends the same way.
TEST (UnitGoneDetail, AUnitGoneBeforeTheUpdateOrTheCableCheckIsSentNothing)
{
    for (const bool cableCheck : { false, true })
    {
        WatchedUpdate watched ({});
        watched.unplugNow();
        auto& session = watched.update.session;
        EXPECT_EQ (cableCheck ? session.identify() : session.run(), Outcome::deviceDisconnected);
        EXPECT_EQ (watched.update.messages(), std::vector<juce::String> { "Device disconnected." });
        EXPECT_EQ (watched.sends.count, 0);
    }
}

TEST (UnitGoneDetail, ACableCheckWhoseUnitGoesWhileItWaitsEndsAsDisconnected)
{
    WatchedUpdate watched (silentFor (CommandMatch::commandsOf (CommandKind::identityRequest)));
    watched.unplugAfterSend (CommandKind::identityRequest, 1);
    EXPECT_EQ (watched.update.session.identify(), Outcome::deviceDisconnected);
    EXPECT_EQ (watched.update.messages(), std::vector<juce::String> { "Device disconnected." });
}

// The window closed as the unit went: the stop wins, silently.
TEST (UnitGoneDetail, AStopRequestedAsTheUnitGoesEndsTheUpdateSilently)
{
    WatchedUpdate watched (silentFor (CommandMatch::packet (silentPacket)));
    watched.unplugAfterSend (CommandKind::codePacket, silentPacket + 1);
    watched.update.stopWhen = [&] { return watched.sentBeforeGoing >= 0; };

    EXPECT_EQ (watched.update.run(), Outcome::cancelled);
    EXPECT_TRUE (watched.update.messages().empty());
    EXPECT_EQ (watched.sends.count, watched.sentBeforeGoing);
}
