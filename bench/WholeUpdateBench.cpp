// A whole update against the in-process device simulator, without reply
// delays: the wall time of an update, and the same conversation replayed into
// the simulator alone, so the difference is what each exchange costs beyond
// the device's own work (message building, the receive-thread hand-off and the
// exchange's 1 ms polling).
#include "FirmwareImages.h"
#include "SimulatorPorts.h"
#include "SysExUpdater.h"

#include <benchmark/benchmark.h>

namespace
{
struct ShippedImages
{
    ShippedImages()
    {
        for (size_t i = 0; i < blocks.size(); ++i)
            if (FirmwareImages::load (FirmwareImages::all()[i], blocks[i]) != MyMacUtility::loaded)
                throw std::runtime_error ("shipped image failed to load");
    }

    const juce::MemoryBlock& get (FirmwareImage image) const { return blocks[(size_t) image]; }

    std::array<juce::MemoryBlock, 3> blocks;
};

const ShippedImages& images()
{
    static const ShippedImages shipped;
    return shipped;
}

class QuietListener : public UpdateListener
{
public:
    void showError (const juce::String& message) override { outcome = message; }
    void showCompleted (const juce::String& message) override { outcome = message; }
    void progressChanged (int, int) override {}
    void updateEnded() override {}
    void exchangeCompleted (const ExchangeRecord&) override { ++exchanges; }

    juce::String outcome;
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

struct Wiring : public MidiReceiver
{
    Wiring() : engine (listener, [] { return false; })
    {
        input = ports.openInput (SimulatorPorts::portIdentifier, *this);
        output = std::make_unique<RecordingOutput> (ports.openOutput (SimulatorPorts::portIdentifier));
        engine.setOutput (output.get());
        engine.setImages (images().get (FirmwareImage::main), images().get (FirmwareImage::mainInfo),
                          images().get (FirmwareImage::preset));
        input->start();
    }

    ~Wiring() override { input->stop(); }

    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        engine.handleIncomingMidiMessage (message);
    }

    SimulatorPorts ports;
    QuietListener listener;
    SysExUpdater engine;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<RecordingOutput> output;
};

std::vector<juce::MidiMessage> recordOneUpdate()
{
    Wiring wiring;
    wiring.output->recording = true;
    wiring.engine.run();
    return wiring.output->sent;
}

void BM_WholeUpdate (benchmark::State& state)
{
    int exchanges = 0;
    for (auto _ : state)
    {
        Wiring wiring;
        wiring.engine.run();
        if (wiring.listener.outcome != "Firmware update completed!")
            state.SkipWithError (wiring.listener.outcome.toRawUTF8());
        exchanges = wiring.listener.exchanges;
    }
    state.counters["exchanges"] = exchanges;
    state.counters["bytes"] = (double) images().get (FirmwareImage::main).getSize()
                              + (double) images().get (FirmwareImage::mainInfo).getSize()
                              + (double) images().get (FirmwareImage::preset).getSize();
    state.SetItemsProcessed (state.iterations() * exchanges);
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
BENCHMARK (BM_SimulatorAloneSameConversation)->Unit (benchmark::kMillisecond)->MinTime (1.0);
