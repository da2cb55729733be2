// mivo-device-sim: a simulated device for trying the updater without hardware.

#include "ByteStreamPorts.h"
#include "SimulatedDevice.h"
#include "TerminationSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
namespace ExitCode
{
enum : int
{
    ended = 0,
    romNotWritten = 1,
    usageError = 2,
    cannotOpen = 4
};
}

// Returns once the peer has gone, a signal asked us to end, or the device
// wants to exit; they are all polled, since a signal handler can wake nobody.
void runUntilEnd (const SimulatedDevice& device, const std::atomic<bool>& disconnected)
{
    while (! disconnected && ! device.wantsToExit() && ! TerminationSignals::received())
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
}

int exitCodeOf (const SimulatedDevice& device)
{
    return device.romWriteFailed() ? ExitCode::romNotWritten : ExitCode::ended;
}

int runOnStandardStreams (const DeviceSimOptions& options)
{
    std::atomic<bool> disconnected { false };
    const DisconnectHandler onDisconnect = [&disconnected] { disconnected = true; };

    ByteStreamMidiOutput output (STDOUT_FILENO, onDisconnect);
    SimulatedDevice device (options, output);
    ByteStreamMidiInput input (STDIN_FILENO, device, onDisconnect);

    input.start();
    runUntilEnd (device, disconnected);
    input.stop();
    return exitCodeOf (device);
}

//==============================================================================
class VirtualOutput : public MidiOutputPort
{
public:
    explicit VirtualOutput (std::unique_ptr<juce::MidiOutput> deviceToUse) : port (std::move (deviceToUse)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> port;
};

class VirtualInputCallback : public juce::MidiInputCallback
{
public:
    explicit VirtualInputCallback (SimulatedDevice& deviceToUse) : device (deviceToUse) {}
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        device.receive (message);
    }

private:
    SimulatedDevice& device;
};

int cannotCreateVirtualPorts (const DeviceSimOptions& options)
{
    std::fprintf (stderr,
                  "mivo-device-sim: can't create the virtual MIDI ports \"%s\": this system's MIDI service\n"
                  "does not allow it here (on Linux it needs the ALSA sequencer, /dev/snd/seq).\n"
                  "Use --stdio with mivo-updater-cli --device-cmd instead.\n",
                  options.virtualName.toRawUTF8());
    return ExitCode::cannotOpen;
}

int runOnVirtualPorts (const DeviceSimOptions& options)
{
    auto outputPort = juce::MidiOutput::createNewDevice (options.virtualName);
    if (outputPort == nullptr)
        return cannotCreateVirtualPorts (options);

    VirtualOutput output (std::move (outputPort));
    SimulatedDevice device (options, output);
    VirtualInputCallback callback (device);

    auto input = juce::MidiInput::createNewDevice (options.virtualName, &callback);
    if (input == nullptr)
        return cannotCreateVirtualPorts (options);

    std::fprintf (stderr, "mivo-device-sim: ports \"%s\" are ready; Ctrl-C ends.\n", options.virtualName.toRawUTF8());
    const std::atomic<bool> neverDisconnected { false };
    input->start();
    runUntilEnd (device, neverDisconnected);
    input->stop();
    return exitCodeOf (device);
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    DeviceSimOptions options;

    if (const auto problem = parseDeviceSimOptions (arguments, options); problem.isNotEmpty())
    {
        std::fprintf (stderr, "mivo-device-sim: %s\n\n%s", problem.toRawUTF8(), deviceSimUsage().toRawUTF8());
        return ExitCode::usageError;
    }

    switch (options.mode)
    {
        case DeviceSimOptions::Mode::help:
            std::printf ("%s", deviceSimUsage().toRawUTF8());
            return ExitCode::ended;
        case DeviceSimOptions::Mode::version:
            std::printf ("mivo-device-sim %s\n", MIVO_VERSION);
            return ExitCode::ended;
        case DeviceSimOptions::Mode::standardStreams:
        case DeviceSimOptions::Mode::virtualPorts:
            break;
    }

    if (const auto note = wireNoteForStatus (options.config.injectedStatus); note.isNotEmpty())
        std::fprintf (stderr, "mivo-device-sim: note: %s\n", note.toRawUTF8());

    TerminationSignals::install();
    return options.mode == DeviceSimOptions::Mode::standardStreams ? runOnStandardStreams (options)
                                                                  : runOnVirtualPorts (options);
}
