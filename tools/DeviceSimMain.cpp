// mivo-device-sim: a simulated device for trying the updater without hardware.

#include "AlsaSequencer.h"
#include "ByteStreamPorts.h"
#include "ExitCodes.h"
#include "SimulatedDevice.h"
#include "TerminationSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <condition_variable>
#include <cstdio>
#include <unistd.h>

namespace
{
// What ends the simulator: the peer has gone, the device itself wants to end,
// or a signal. The first two wake the main thread at once, so that a device
// that exits vanishes as promptly as a unit that restarts; signals are polled,
// since a signal handler can wake nobody.
class EndOfRun
{
public:
    // Sets the flag for good, so a call that comes before wait() is not lost, and repeated calls
    // do no harm: the input, the output and the device can each report the same end.
    void notify()
    {
        {
            // The flag changes under the lock that wait() holds while testing it. Otherwise wait()
            // could read false, miss the notification and notice the end only at its next timeout.
            const std::lock_guard<std::mutex> guard (lock);
            ended = true;
        }
        changed.notify_all();
    }

    // The condition is tested before the first sleep, so an end already reported returns at once.
    // A signal notifies nobody; the 20 ms timeout bounds how long it goes unseen.
    void wait()
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! ended && ! TerminationSignals::received())
            changed.wait_for (guard, std::chrono::milliseconds (20));
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
};

int exitCodeOf (const SimulatedDevice& device)
{
    // Only a failed ROM write changes the result: a closed stream, a signal and an exit the device
    // asked for all give the same code.
    return device.romWriteFailed() ? ExitCode::romNotWritten : ExitCode::ended;
}

int runOnStandardStreams (const DeviceSimOptions& options)
{
    // Declaration order matters here: the lambda refers to `end`, the device to `output` and the
    // input to the device, so each object is destroyed before the ones it refers to.
    EndOfRun end;
    const auto onEnd = [&end] { end.notify(); };

    ByteStreamMidiOutput output (STDOUT_FILENO, onEnd);
    SimulatedDevice device (options, output, onEnd);
    ByteStreamMidiInput input (STDIN_FILENO, device, onEnd);

    input.start();
    end.wait();
    // The input stops before the exit code is read and before the objects it delivers to are
    // destroyed.
    input.stop();
    return exitCodeOf (device);
}

//==============================================================================
class VirtualOutput : public MidiOutputPort
{
public:
    // Takes ownership of the port, which must not be null: sendMessageNow() uses it unchecked, so
    // runOnVirtualPorts() tests it first.
    explicit VirtualOutput (std::unique_ptr<juce::MidiOutput> deviceToUse) : port (std::move (deviceToUse)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> port;
};

class VirtualInputCallback : public juce::MidiInputCallback
{
public:
    // Keeps only a reference, so the device must outlive this callback.
    explicit VirtualInputCallback (SimulatedDevice& deviceToUse) : device (deviceToUse) {}
    // JUCE calls this on a MIDI thread of its own, not on the main thread waiting in
    // EndOfRun::wait(). Pacing and reply delays therefore sleep on that thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        device.receive (message);
    }

private:
    SimulatedDevice& device;
};

// Returns the exit code, so that each failure point in runOnVirtualPorts() can print and leave in
// one statement.
int cannotCreateVirtualPorts (const DeviceSimOptions& options)
{
    std::fprintf (stderr,
                  "mivo-device-sim: can't create the virtual MIDI ports \"%s\": this system's MIDI service\n"
                  "does not allow it here (on Linux it needs the ALSA sequencer, %s).\n"
                  "Use --stdio with mivo-updater-cli --device-cmd instead.\n",
                  options.virtualName.toRawUTF8(), alsaSequencerDevice);
    return ExitCode::cannotOpen;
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
    if (! systemMayAllowVirtualPorts())
        return cannotCreateVirtualPorts (options);

    // The output port comes first because the device needs it at construction, and the input in
    // turn needs the device for its callback.
    auto outputPort = juce::MidiOutput::createNewDevice (options.virtualName);
    if (outputPort == nullptr)
        return cannotCreateVirtualPorts (options);

    EndOfRun end;
    VirtualOutput output (std::move (outputPort));
    SimulatedDevice device (options, output, [&end] { end.notify(); });
    VirtualInputCallback callback (device);

    auto input = juce::MidiInput::createNewDevice (options.virtualName, &callback);
    if (input == nullptr)
        return cannotCreateVirtualPorts (options);

    // Printed only once both ports exist, so a peer that waits for this line finds the pair
    // complete.
    std::fprintf (stderr, "mivo-device-sim: ports \"%s\" are ready; Ctrl-C ends.\n", options.virtualName.toRawUTF8());
    input->start();
    end.wait();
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

    // Help and version finish here, before signal handlers are installed or a device is made; the
    // two running modes go on below.
    switch (options.mode)
    {
        case DeviceSimOptions::Mode::help:
            std::printf ("%s", deviceSimUsage().toRawUTF8());
            return ExitCode::ended;
        case DeviceSimOptions::Mode::version:
            std::printf ("mivo-device-sim %s\n", JUCE_APPLICATION_VERSION_STRING);
            return ExitCode::ended;
        case DeviceSimOptions::Mode::standardStreams:
        case DeviceSimOptions::Mode::virtualPorts:
            break;
    }

    // Only a warning: the run goes on with the status as given.
    if (const auto note = wireNoteForStatus (options.config.injectedStatus); note.isNotEmpty())
        std::fprintf (stderr, "mivo-device-sim: note: %s\n", note.toRawUTF8());

    // Must come before either run function, since EndOfRun::wait() polls for the signals caught
    // here.
    TerminationSignals::install();
    return options.mode == DeviceSimOptions::Mode::standardStreams ? runOnStandardStreams (options)
                                                                  : runOnVirtualPorts (options);
}
