// mivo-device-sim: a simulated device for trying the updater without hardware.

#include "AlsaSequencer.h"
#include "ByteStreamPorts.h"
#include "DeviceSimProgram.h"
#include "JuceMidiPorts.h"
#include "OptionTable.h"
#include "Outcome.h"

#include "platform/Console.h"
#include "platform/TerminationSignals.h"
#include "platform/TimerResolution.h"

#include <condition_variable>
#include <cstdio>

namespace
{
// What ends the simulator: the peer has gone, the device itself wants to end,
// or a signal. The first two wake the main thread at once, so that a device
// that exits vanishes as promptly as a unit that restarts; signals are polled,
// since a signal handler can wake nobody.
class EndOfRun
{
public:
    void notify()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            ended = true;
        }
        changed.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! ended && ! platform::TerminationSignals::received())
            changed.wait_for (guard, std::chrono::milliseconds (20));
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
};

int exitCodeOf (const DeviceSimProgram& device)
{
    return exitStatusOf (device.romWriteFailed() ? Outcome::romNotWritten : Outcome::simulatorEnded);
}

int runOnStandardStreams (const DeviceSimOptions& options)
{
    EndOfRun end;
    const auto onEnd = [&end] { end.notify(); };

    auto standardOutput = platform::standardOutput();
    auto standardInput = platform::standardInput();
    ByteStreamMidiOutput output (standardOutput, onEnd);
    DeviceSimProgram device (options, output, onEnd);
    ByteStreamMidiInput input (standardInput, device, [&device] { device.updaterClosed(); });

    input.start();
    end.wait();
    input.stop();
    return exitCodeOf (device);
}

//==============================================================================
int endWith (Outcome outcome, const juce::StringArray& details = {})
{
    std::fprintf (stderr, "mivo-device-sim: %s\n", outcomeText (outcome, details).toRawUTF8());
    return exitStatusOf (outcome);
}

int cannotCreateVirtualPorts (const DeviceSimOptions& options)
{
    return endWith (Outcome::virtualPortsRefused, { options.virtualName, alsaSequencerDevice });
}

// JUCE 7.0.5 on Linux leaks a port object (and asserts) when it is asked for
// a virtual port while the ALSA sequencer is missing: look for it first.
bool systemMayAllowVirtualPorts()
{
   #if JUCE_LINUX
    return canOpenSequencerDevice();
   #else
    return true;
   #endif
}

int runOnVirtualPorts (const DeviceSimOptions& options)
{
    if (! JuceMidiPorts::hasVirtualPorts())
        return endWith (Outcome::virtualPortsUnavailable);
    if (! systemMayAllowVirtualPorts())
        return cannotCreateVirtualPorts (options);

    JuceMidiPorts system;
    auto output = system.createVirtualOutput (options.virtualName);
    if (output == nullptr)
        return cannotCreateVirtualPorts (options);

    EndOfRun end;
    DeviceSimProgram device (options, *output, [&end] { end.notify(); });

    auto input = system.createVirtualInput (options.virtualName, device);
    if (input == nullptr)
        return cannotCreateVirtualPorts (options);

    std::fprintf (stderr, "mivo-device-sim: ports \"%s\" are ready; Ctrl-C ends.\n", options.virtualName.toRawUTF8());
    input->start();
    end.wait();
    input->stop();
    return exitCodeOf (device);
}
} // namespace

int main (int argc, char** argv)
{
    platform::useUtf8ConsoleOutput();
    platform::useBinaryStandardStreams();
    const platform::FineTimerResolution fineTimers;
    const auto commandLine = platform::commandLineArguments (argc, argv);
    const std::vector<std::string> arguments (commandLine.begin() + 1, commandLine.end());
    DeviceSimOptions options;

    const auto problem = parseDeviceSimOptions (arguments, options);
    if (const auto status = answerCommandLine ({ "mivo-device-sim", problem, deviceSimUsage(),
                                                 options.mode == DeviceSimOptions::Mode::help,
                                                 options.mode == DeviceSimOptions::Mode::version }))
        return *status;

    if (const auto note = wireNoteForStatus (options.config.injectedStatus); note.isNotEmpty())
        std::fprintf (stderr, "mivo-device-sim: note: %s\n", note.toRawUTF8());

    platform::TerminationSignals::install();
    return options.mode == DeviceSimOptions::Mode::standardStreams ? runOnStandardStreams (options)
                                                                  : runOnVirtualPorts (options);
}
