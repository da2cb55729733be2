#pragma once

// The engine and the in-process device simulator, connected through the
// session the window and the command line use: for the whole-update tests and
// the soak.
#include "EngineTestSupport.h"

#include "FirmwareImageSet.h"
#include "SimulatorPorts.h"
#include "UpdateSession.h"

#include <stdexcept>

// Small limits and no allowance for a slow cable (the simulator answers at
// once); on the simulated clock a time-out takes no time anyway.
constexpr UpdateLimits fastLimits { 200, 50, 0.0, 10.0 };

inline const juce::MemoryBlock& shippedImage (FirmwareImage which)
{
    static const FirmwareImageSet shipped;
    if (! shipped.allLoaded())
        throw std::runtime_error (describeImageFailures (shipped).joinIntoString (" ").toStdString());
    return shipped.get (which);
}

struct Images
{
    juce::MemoryBlock main = shippedImage (FirmwareImage::main);
    juce::MemoryBlock mainInfo = shippedImage (FirmwareImage::mainInfo);
    juce::MemoryBlock preset = shippedImage (FirmwareImage::preset);

    int total() const { return (int) (main.getSize() + mainInfo.getSize() + preset.getSize()); }
    // As the product's row orders its images.
    std::vector<juce::MemoryBlock> inLoadOrder() const { return { main, mainInfo, preset }; }
};

// Images of a few packets, for updates whose every packet takes a while:
// MainInfo as shipped (packet 0), Preset in packets 1 to 3, Main in 4 and 5.
inline Images smallImages()
{
    Images images;
    images.preset.setSize (9000, true);
    images.preset.fillWith (0x5A);
    images.main.setSize (5000, true);
    images.main.fillWith (0xA5);
    return images;
}

// Which clock an update runs on.
enum class UpdateClock
{
    simulated, // on the calling thread, every reply at its simulated moment
    real       // the steady clock, the link's and the input's threads: for the soak
};

// The engine wired to a simulated device through the session the window and
// the command line use, by default on a simulated clock: then the update runs
// the same way whatever the machine is doing.
class SimulatedUpdate
{
public:
    explicit SimulatedUpdate (DeviceSimulatorConfig config, UpdateLimits limits = fastLimits, Images imagesToWrite = {},
                              UpdateClock clockKind = UpdateClock::simulated)
        : ports (std::move (config), clockKind == UpdateClock::simulated ? &clock : nullptr),
          images (std::move (imagesToWrite)),
          imageSet (images.inLoadOrder()),
          session (listener, [this] { return stopRequested.load() || (stopWhen && stopWhen()); }, limits,
                   clockKind == UpdateClock::simulated ? &clock : nullptr)
    {
        session.setImages (imageSet);
        session.open (ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier);
    }

    Outcome run() { return outcome = session.run(); }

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

    SimulatedClock clock;
    SimulatorPorts ports;
    Images images;
    const FirmwareImageSet imageSet; // what is written: a copy of `images`
    RecordingListener listener;
    std::atomic<bool> stopRequested { false };
    // Asked with every stop query: a stop that comes at a given point of the
    // conversation (set before run()).
    std::function<bool()> stopWhen;
    Outcome outcome = Outcome::cancelled; // what run() returned
    UpdateSession session;
};
