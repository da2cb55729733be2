#pragma once

// The engine wired to the in-process device simulator, as the window or the
// command line wires it: for the whole-update tests and the soak.
#include "EngineTestSupport.h"

#include "FirmwareImages.h"
#include "SimulatorPorts.h"

#include <array>
#include <stdexcept>

// Small limits, with room for a loaded machine (sanitizers, two cores), and no
// allowance for a slow cable (the simulator answers at once).
constexpr UpdateLimits fastLimits { 200, 50, 0.0 };

inline const juce::MemoryBlock& shippedImage (FirmwareImage which)
{
    static const auto images = [] {
        std::array<juce::MemoryBlock, 3> loaded;
        for (size_t i = 0; i < loaded.size(); ++i)
            if (FirmwareImages::load (FirmwareImages::all()[i], loaded[i]) != MyMacUtility::loaded)
                throw std::runtime_error ("shipped image failed to load");
        return loaded;
    }();
    return images[(size_t) which];
}

struct Images
{
    juce::MemoryBlock main = shippedImage (FirmwareImage::main);
    juce::MemoryBlock mainInfo = shippedImage (FirmwareImage::mainInfo);
    juce::MemoryBlock preset = shippedImage (FirmwareImage::preset);

    int total() const { return (int) (main.getSize() + mainInfo.getSize() + preset.getSize()); }
};

// The engine wired to a simulated device, as the window or the command line wires it.
class SimulatedUpdate : public MidiReceiver
{
public:
    explicit SimulatedUpdate (DeviceSimulatorConfig config, UpdateLimits limits = fastLimits, Images imagesToWrite = {})
        : ports (std::move (config)),
          images (std::move (imagesToWrite)),
          engine (listener, [this] { return stopRequested.load(); }, limits)
    {
        engine.setDeviceGoneQuery ([this] {
            return ! ports.arePortsListed (SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier);
        });
        input = ports.openInput (SimulatorPorts::portIdentifier, *this);
        output = ports.openOutput (SimulatorPorts::portIdentifier);
        engine.setOutput (output.get());
        engine.setImages (images.main, images.mainInfo, images.preset);
        engine.resetMailbox();
        input->start();
    }

    ~SimulatedUpdate() override { input->stop(); }

    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override
    {
        if (source == input.get())
            engine.handleIncomingMidiMessage (message);
    }

    void run() { engine.run(); }

    std::vector<ReceivedCommand> commands() { return ports.getDevice().getCommands(); }

    std::vector<CommandKind> kinds()
    {
        std::vector<CommandKind> result;
        for (const auto& command : commands())
            result.push_back (command.kind);
        return result;
    }

    std::vector<juce::String> messages() const
    {
        std::vector<juce::String> result;
        for (const auto& box : listener.getBoxes())
            result.push_back (box.message);
        return result;
    }

    SimulatorPorts ports;
    Images images;
    RecordingListener listener;
    std::atomic<bool> stopRequested { false };
    SysExUpdater engine;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
};
