// Whole updates against the in-process device simulator. Without a link: the
// wall time of an update against the same conversation replayed into the
// simulator alone, so the ratio is what each exchange costs beyond the
// device's own work (message building and the receive-thread hand-offs).
// Behind a DIN cable and a USB-like link with a slow flash: the wall time
// against the least the link and the device allow. Several units behind DIN
// cables in one run of the command line's runner: the wall time against one
// such unit alone, and the processor time the run takes. An update whose
// history is out of order against the same update with a healthy history.
#include "FirmwareImageSet.h"
#include "SimulatorPorts.h"
#include "UnitRun.h"
#include "UpdateHistory.h"
#include "UpdateSession.h"

#include "platform/ProcessTimes.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
const FirmwareImageSet& shippedImages()
{
    static const FirmwareImageSet shipped;
    if (! shipped.allLoaded())
        throw std::runtime_error (describeImageFailures (shipped).joinIntoString (" ").toStdString());
    return shipped;
}

class QuietListener : public UpdateListener
{
public:
    void showError (Outcome failure) override { outcome = failure; }
    void showCompleted (Outcome completion) override { outcome = completion; }
    void progressChanged (int, int) override {}
    void updateEnded() override {}
    void exchangeCompleted (const ExchangeRecord&) override { ++exchanges; }

    std::optional<Outcome> outcome;
    int exchanges = 0;
};

// Keeps a copy of every message the updater sends, for the replay.
class RecordingOutput : public MidiOutputPort
{
public:
    explicit RecordingOutput (std::unique_ptr<MidiOutputPort> port) : target (std::move (port)) {}

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        if (recording)
            sent.push_back (message);
        target->sendMessageNow (message);
    }

    std::unique_ptr<MidiOutputPort> target;
    bool recording = false;
    std::vector<juce::MidiMessage> sent;
};

// MainInfo and Preset as shipped, and one packet of Main: 27 packets, 26 of
// them full, which take about 40 s to cross a DIN cable.
const FirmwareImageSet& dinImages()
{
    const auto& shipped = shippedImages();
    static const FirmwareImageSet images ({ juce::MemoryBlock (shipped.get (FirmwareImage::main).getData(), 4096),
                                            shipped.get (FirmwareImage::mainInfo),
                                            shipped.get (FirmwareImage::preset) });
    return images;
}

// The engine and the simulator connected through the session the window and
// the command line use, with every message the engine sends kept for replays.
struct Wiring
{
    explicit Wiring (DeviceSimulatorConfig config = {}, const FirmwareImageSet& images = shippedImages(),
                     UpdateLimits limits = {}, MidiTrafficListener* traffic = nullptr)
        : ports (std::move (config)), session (listener, [] { return false; }, limits)
    {
        session.watchTraffic (traffic);
        auto recordingOutput = std::make_unique<RecordingOutput> (ports.openOutput (SimulatorPorts::portIdentifier).port);
        output = recordingOutput.get();
        session.setImages (images);
        session.open ([this] (MidiReceiver& receiver) { return ports.openInput (SimulatorPorts::portIdentifier, receiver).port; },
                      std::move (recordingOutput));
    }


    SimulatorPorts ports;
    QuietListener listener;
    UpdateSession session;
    RecordingOutput* output = nullptr; // owned by the session
};

using Seconds = std::chrono::duration<double>;
using BenchClock = std::chrono::steady_clock;

std::vector<juce::MidiMessage> recordOneUpdate (const FirmwareImageSet& images = shippedImages())
{
    Wiring wiring ({}, images);
    wiring.output->recording = true;
    wiring.session.run();
    return wiring.output->sent;
}

// What the device alone needs for a conversation: the median of a few
// replays into a fresh simulator.
Seconds simulatorAlone (const std::vector<juce::MidiMessage>& conversation)
{
    std::vector<Seconds> times;
    for (int i = 0; i < 9; ++i)
    {
        DeviceSimulator device;
        const auto start = BenchClock::now();
        for (const auto& message : conversation)
            benchmark::DoNotOptimize (device.handleMessage (message));
        times.push_back (BenchClock::now() - start);
    }
    std::nth_element (times.begin(), times.begin() + 4, times.end());
    return times[4];
}

// The least a conversation can take over a cable of `baud` with `replyDelayMs`
// before each reply: every message and every reply crossing it in turn.
Seconds linkTime (const std::vector<juce::MidiMessage>& conversation, int baud, int replyDelayMs)
{
    const double secondsPerByte = 10.0 / baud;
    DeviceSimulator device;
    double seconds = 0.0;
    for (const auto& message : conversation)
    {
        seconds += message.getRawDataSize() * secondsPerByte + replyDelayMs / 1000.0;
        for (const auto& reply : device.handleMessage (message))
            seconds += reply.getRawDataSize() * secondsPerByte;
    }
    return Seconds (seconds);
}

void runUpdate (benchmark::State& state, Wiring& wiring)
{
    wiring.session.run();
    const auto outcome = wiring.listener.outcome;
    if (outcome != Outcome::completed)
    {
        const auto text = outcome.has_value() ? outcomeText (*outcome) : juce::String ("no outcome reported");
        state.SkipWithError (text.toRawUTF8());
    }
}

// A whole update with nothing but the in-process hand-offs, against the
// simulator alone on the same conversation: what the updater adds. With the
// product's limits, that includes the fixed listening for repeated answers
// (at least 10 ms four times an update, however fast the link); without its
// floor, the listening lasts an in-process round trip and the ratio shows
// what each exchange costs.
void wholeUpdate (benchmark::State& state, UpdateLimits limits)
{
    const auto conversation = recordOneUpdate();
    const auto alone = simulatorAlone (conversation);
    Seconds total {};
    int exchanges = 0;
    for (auto _ : state)
    {
        Wiring wiring ({}, shippedImages(), limits);
        const auto start = BenchClock::now();
        runUpdate (state, wiring);
        total += BenchClock::now() - start;
        exchanges = wiring.listener.exchanges;
    }
    state.counters["exchanges"] = exchanges;
    state.counters["simulator_alone_ms"] = alone.count() * 1000.0;
    state.counters["ratio_to_simulator_alone"] = total.count() / (double) state.iterations() / alone.count();
    state.SetItemsProcessed (state.iterations() * exchanges);
}

void BM_WholeUpdate (benchmark::State& state)
{
    wholeUpdate (state, {});
}

void BM_WholeUpdateWithoutListeningFloor (benchmark::State& state)
{
    UpdateLimits limits;
    limits.echoListenFloorMs = 0.0;
    wholeUpdate (state, limits);
}

// A whole update behind a MIDI link: the wall time against the least the link
// and the device allow (the cable's time for every byte both ways, the reply
// delay, and the simulator's own time).
void linkBoundUpdate (benchmark::State& state, int baud, int replyDelayMs, const FirmwareImageSet& images)
{
    const auto conversation = recordOneUpdate (images);
    const auto least = linkTime (conversation, baud, replyDelayMs) + simulatorAlone (conversation);
    Seconds total {};
    for (auto _ : state)
    {
        DeviceSimulatorConfig config;
        config.baud = baud;
        config.replyDelayMs = replyDelayMs;
        Wiring wiring (config, images);
        const auto start = BenchClock::now();
        runUpdate (state, wiring);
        total += BenchClock::now() - start;
        if (wiring.listener.exchanges != (int) conversation.size())
            state.SkipWithError ("a message was sent again");
    }
    state.counters["link_and_device_s"] = least.count();
    state.counters["ratio_to_link_and_device"] = total.count() / (double) state.iterations() / least.count();
}

void BM_DinCableUpdate (benchmark::State& state)
{
    linkBoundUpdate (state, 31250, 0, dinImages());
}

void BM_UsbLinkWithSlowFlash (benchmark::State& state)
{
    linkBoundUpdate (state, 10000000, 5, shippedImages());
}

// Several simulated units, each with its own pair of ports ("Unit 1"...)
// behind its own link, as one MIDI port system.
class SimulatedUnits : public MidiPortSystem
{
public:
    SimulatedUnits (int count, const DeviceSimulatorConfig& config)
    {
        for (int unit = 0; unit < count; ++unit)
            units.push_back (std::make_unique<SimulatorPorts> (config));
    }

    static juce::String portName (size_t unit) { return "Unit " + juce::String ((int) unit + 1); }

    juce::Array<MidiPortInfo> getInputPorts() override { return listPorts(); }
    juce::Array<MidiPortInfo> getOutputPorts() override { return listPorts(); }

    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override
    {
        return units[unitOf (identifier)]->openInput (SimulatorPorts::portIdentifier, receiver);
    }

    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        return units[unitOf (identifier)]->openOutput (SimulatorPorts::portIdentifier);
    }

private:
    juce::Array<MidiPortInfo> listPorts() const
    {
        juce::Array<MidiPortInfo> ports;
        for (size_t unit = 0; unit < units.size(); ++unit)
            ports.add ({ portName (unit), portName (unit) });
        return ports;
    }

    size_t unitOf (const juce::String& identifier) const
    {
        return (size_t) identifier.fromLastOccurrenceOf (" ", false, false).getIntValue() - 1;
    }

    std::vector<std::unique_ptr<SimulatorPorts>> units;
};

struct RunTimes
{
    Seconds wall {};
    Seconds processor {}; // user and system, every thread of this process
};

// `count` units behind 31,250-baud cables, updated with the DIN images in
// one run of the command line's runner, as mivo-updater-cli --in --out ...
// runs them.
RunTimes updateUnitsOnDinCables (benchmark::State& state, int count)
{
    DeviceSimulatorConfig config;
    config.baud = 31250;
    SimulatedUnits system (count, config);
    UpdaterCliOptions options;
    options.mode = UpdaterCliOptions::Mode::update;
    for (size_t unit = 0; unit < (size_t) count; ++unit)
        options.units.push_back ({ SimulatedUnits::portName (unit), SimulatedUnits::portName (unit), {} });
    // The closing lines go nowhere; the images are loaded before the clocks start.
    std::FILE* const closingLines = std::tmpfile();
    const auto& images = dinImages();

    const auto processorBefore = platform::processTimes().total();
    const auto start = BenchClock::now();
    const int status = runUnits ({ options, { system, &images, nullptr, false, nullptr, nullptr }, closingLines });
    const RunTimes times { BenchClock::now() - start, platform::processTimes().total() - processorBefore };

    std::fclose (closingLines);
    if (status != 0)
        state.SkipWithError (("a unit failed, exit status " + std::to_string (status)).c_str());
    return times;
}

// Four units behind DIN cables in one run against one such unit alone: the
// run should take the time of one unit, and the processor should do next
// to nothing while the cables carry the bytes.
void BM_FourUnitsOnDinCablesInOneRun (benchmark::State& state)
{
    constexpr int units = 4;
    RunTimes alone, together;
    for (auto _ : state)
    {
        alone = updateUnitsOnDinCables (state, 1);
        together = updateUnitsOnDinCables (state, units);
    }
    const auto percentPerUnit = [] (const RunTimes& times, int count) {
        return times.processor.count() / times.wall.count() / count * 100.0;
    };
    state.counters["one_unit_s"] = alone.wall.count();
    state.counters["four_units_s"] = together.wall.count();
    state.counters["wall_ratio_four_to_one"] = together.wall.count() / alone.wall.count();
    state.counters["cpu_percent_of_wall_per_unit"] = percentPerUnit (together, units);
    state.counters["cpu_percent_of_wall_one_unit"] = percentPerUnit (alone, 1);
}

// The states of a user's history that an update must not notice.
enum class HistoryState
{
    fresh,      // no folder yet
    corrupt,    // damaged lines, the last one cut short
    huge,       // 100 MB
    readOnly,   // a read-only file (the super-user writes it all the same)
    unwritable, // a file in the folder's place, which stops the super-user too
};

// A scratch history folder in `state`, removed afterwards.
class ScratchHistory
{
public:
    explicit ScratchHistory (HistoryState state)
    {
        const auto file = history.getFile();
        folder.getParentDirectory().createDirectory();
        if (state == HistoryState::unwritable)
            folder.replaceWithText ("not a folder");
        else if (state != HistoryState::fresh)
            folder.createDirectory();
        if (state == HistoryState::corrupt)
            file.replaceWithText ("\x01 no json\n{\"schema\": 1, \"time\": ");
        if (state == HistoryState::huge)
        {
            juce::FileOutputStream stream (file);
            stream.setPosition (100 * 1024 * 1024); // a hole: quick to make, as long to read
            stream << "\n";
        }
        if (state == HistoryState::readOnly)
        {
            file.replaceWithText ("");
            file.setReadOnly (true);
        }
    }

    ~ScratchHistory()
    {
        history.getFile().setReadOnly (false);
        folder.getParentDirectory().deleteRecursively();
    }

    const UpdateHistory& get() const { return history; }

private:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("mivo-bench-history", "")
                                  .getChildFile ("mivo-updater");
    const UpdateHistory history { folder };
};

// One whole update against the in-process simulator as the window and the
// command line run it: with a history, its transcript is written as it goes
// and its record appended at its end. `written` says whether the history
// took them.
Seconds timeUpdate (benchmark::State& state, const UpdateHistory* history, bool& written)
{
    std::optional<UpdateRecorder> recorder;
    if (history != nullptr)
        recorder.emplace (*history, "mivo_bench");
    Wiring wiring ({}, shippedImages(), {}, recorder.has_value() ? &*recorder : nullptr);
    const auto start = BenchClock::now();
    if (recorder.has_value())
        recorder->begin ({ "bench", "in", "out", {} }, shippedImages());
    runUpdate (state, wiring);
    if (recorder.has_value())
        recorder->finish (Outcome::completed, wiring.session.getIdentityReply(), wiring.session.leftFirmwareIncomplete());
    const Seconds time = BenchClock::now() - start;
    written = recorder.has_value() && recorder->getProblem().isEmpty();
    return time;
}

// An update whose history is corrupt, huge, read-only or cannot be written,
// against the same update with a healthy history and with none: each
// iteration times one of each, so that the machine's drift hits all three.
void BM_UpdateWithHistoryOutOfOrder (benchmark::State& state)
{
    const ScratchHistory healthy (HistoryState::fresh), outOfOrder ((HistoryState) state.range (0));
    Seconds none {}, withHealthy {}, withOutOfOrder {};
    bool written = false;
    for (auto _ : state)
    {
        none += timeUpdate (state, nullptr, written);
        withHealthy += timeUpdate (state, &healthy.get(), written);
        withOutOfOrder += timeUpdate (state, &outOfOrder.get(), written);
    }
    const auto ms = [&state] (Seconds total) { return total.count() * 1000.0 / (double) state.iterations(); };
    state.counters["no_history_ms"] = ms (none);
    state.counters["healthy_history_ms"] = ms (withHealthy);
    state.counters["this_history_ms"] = ms (withOutOfOrder);
    state.counters["ratio_to_healthy"] = withOutOfOrder.count() / withHealthy.count();
    state.counters["this_history_written"] = written ? 1 : 0;
}

void BM_SimulatorAloneSameConversation (benchmark::State& state)
{
    const auto conversation = recordOneUpdate();
    for (auto _ : state)
    {
        DeviceSimulator device;
        for (const auto& message : conversation)
            benchmark::DoNotOptimize (device.handleMessage (message));
        if (! device.finished())
            state.SkipWithError ("the replayed update did not finish");
    }
    state.counters["exchanges"] = (double) conversation.size();
    state.SetItemsProcessed (state.iterations() * (juce::int64) conversation.size());
}
} // namespace

BENCHMARK (BM_WholeUpdate)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (BM_WholeUpdateWithoutListeningFloor)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (BM_SimulatorAloneSameConversation)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_UsbLinkWithSlowFlash)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_DinCableUpdate)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_UpdateWithHistoryOutOfOrder)
    ->ArgName ("corrupt1_huge2_readonly3_unwritable4")
    ->DenseRange ((int) HistoryState::corrupt, (int) HistoryState::unwritable)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (12);
BENCHMARK (BM_FourUnitsOnDinCablesInOneRun)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
