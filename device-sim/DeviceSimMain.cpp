// mivo-device-sim: a simulated device for trying the updater without hardware.

#include "ByteStreamPorts.h"
#include "DeviceSimProgram.h"
#include "SystemMidiPorts.h"
#include "OptionTable.h"
#include "Outcome.h"

#if JUCE_LINUX
 #include "platform/AlsaMidi.h"
#endif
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

// The device on a byte stream each way: until the updater closes its end
// (standard input), the device wants to end, or a signal.
int runOnStreams (const DeviceSimOptions& options, platform::InputStream& inputStream,
                  platform::OutputStream& outputStream)
{
    EndOfRun end;
    const auto onEnd = [&end] { end.notify(); };

    ByteStreamMidiOutput output (outputStream);
    output.tellWhenGone (onEnd);
    DeviceSimProgram device (options, output, onEnd);
    ByteStreamMidiInput input (inputStream, device);

    input.start();
    end.wait();
    input.stop();
    return exitCodeOf (device);
}

int runOnStandardStreams (const DeviceSimOptions& options)
{
    auto standardInput = platform::standardInput();
    auto standardOutput = platform::standardOutput();
    return runOnStreams (options, standardInput, standardOutput);
}

//==============================================================================
int endWith (Outcome outcome, const juce::StringArray& details = {})
{
    std::fprintf (stderr, "mivo-device-sim: %s\n", outcomeText (outcome, details).toRawUTF8());
    return exitStatusOf (outcome);
}

// A code packet reaches the raw side in one piece, faster than the device
// reads it: the kernel's default 4096 bytes would lose most of it.
constexpr std::size_t rawDeviceBufferBytes = 64 * 1024;

int runOnRawDevice ([[maybe_unused]] const DeviceSimOptions& options) // used on Linux only
{
   #if JUCE_LINUX
    auto raw = platform::alsa::openRawMidiDevice (options.rawDevice.toStdString(), rawDeviceBufferBytes);
    if (! raw.input.isOpen())
        return endWith (Outcome::rawDeviceRefused, { juce::String::fromUTF8 (raw.problem.c_str()) });
    std::fprintf (stderr, "mivo-device-sim: listening on %s; Ctrl-C ends.\n", options.rawDevice.toRawUTF8());
    return runOnStreams (options, raw.input, raw.output);
   #else
    return endWith (Outcome::rawDeviceRefused, { "raw MIDI devices are Linux's" });
   #endif
}

int cannotCreateVirtualPorts (const DeviceSimOptions& options)
{
    return endWith (Outcome::virtualPortsRefused, { options.virtualName, SystemMidiPorts::whyNoVirtualPorts() });
}

int runOnVirtualPorts (const DeviceSimOptions& options)
{
    if (! SystemMidiPorts::hasVirtualPorts())
        return endWith (Outcome::virtualPortsUnavailable, { SystemMidiPorts::whyNoVirtualPorts() });

    SystemMidiPorts system;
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
    switch (options.mode)
    {
        case DeviceSimOptions::Mode::standardStreams: return runOnStandardStreams (options);
        case DeviceSimOptions::Mode::rawDevice:       return runOnRawDevice (options);
        default:                                      return runOnVirtualPorts (options);
    }
}
