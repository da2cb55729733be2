// mivo-updater-cli: the window's update, from a script or a terminal.

#include "ByteStreamPorts.h"
#include "ConsoleUpdateReport.h"
#include "ExitCodes.h"
#include "FirmwareImages.h"
#include "AlsaSequencer.h"
#include "JuceMidiPorts.h"
#include "PortListing.h"
#include "SpawnedProcess.h"
#include "TerminationSignals.h"
#include "UpdaterCliOptions.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int deviceProgramGraceMs = 2000;

void printError (const juce::String& message)
{
    std::fprintf (stderr, "ERROR: %s\n", message.toRawUTF8());
}

//==============================================================================
int listPorts()
{
    JuceMidiPorts ports;
    const auto inputs = ports.getInputPorts();
    const auto outputs = ports.getOutputPorts();
    std::printf ("%s", formatPortLists (inputs, outputs).toRawUTF8());
    std::fprintf (stderr, "%s", explainMissingPorts (inputs, outputs, alsaSequencerDevice).toRawUTF8());
    return ExitCode::updated;
}

// The identifier of the port named by an index from --list or by its exact
// name; empty when there is no such port.
juce::String findPort (const juce::Array<MidiPortInfo>& ports, const juce::String& wanted)
{
    const bool isIndex = wanted.containsOnly ("0123456789") && wanted.length() <= 9;
    if (isIndex && wanted.getIntValue() < ports.size())
        return ports[wanted.getIntValue()].identifier;

    for (const auto& port : ports)
        if (port.name == wanted)
            return port.identifier;
    return {};
}

//==============================================================================
// Loads the three images in the window's order; every failure gets its line.
bool loadImages (const juce::String& directory, std::array<juce::MemoryBlock, 3>& images)
{
    const ResourceBundle bundle = directory.isEmpty()
                                      ? ResourceBundle::mainBundle()
                                      : ResourceBundle (juce::File::getCurrentWorkingDirectory().getChildFile (directory));
    bool allLoaded = true;
    for (size_t i = 0; i < images.size(); ++i)
    {
        const auto& image = FirmwareImages::all()[i];
        const int result = FirmwareImages::load (image, images[i], bundle);
        if (result != MyMacUtility::loaded)
        {
            printError (FirmwareImages::failureMessage (image, result));
            allLoaded = false;
        }
    }
    return allLoaded;
}

//==============================================================================
// Hands the replies that come from the opened input port to the engine.
class ReplyForwarder : public MidiReceiver
{
public:
    explicit ReplyForwarder (SysExUpdater& updaterToUse) : updater (updaterToUse) {}

    void listenTo (MidiInputPort* port) { source = port; }

    void handleIncomingMidiMessage (MidiInputPort* from, const juce::MidiMessage& message) override
    {
        if (from == source)
            updater.handleIncomingMidiMessage (message);
    }

private:
    SysExUpdater& updater;
    MidiInputPort* source = nullptr;
};

// The two ports of the update and whatever they run over.
struct DeviceConnection
{
    JuceMidiPorts system;
    SpawnedProcess program;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;

    ~DeviceConnection()
    {
        if (input != nullptr)
            input->stop();
        output.reset();
        program.finish (deviceProgramGraceMs);
    }
};

//==============================================================================
// One conversation with the device from the command line, an update or the
// cable check: the engine on a thread of its own, the ports or the device
// program it talks through, and the outcome.
class CommandLineSession
{
public:
    explicit CommandLineSession (const UpdaterCliOptions& optionsToUse)
        : options (optionsToUse), report (stderr, ::isatty (STDERR_FILENO) != 0, options.verbose)
    {
    }

    int update (const std::array<juce::MemoryBlock, 3>& images)
    {
        updater.setImages (images[(size_t) FirmwareImage::main], images[(size_t) FirmwareImage::mainInfo],
                           images[(size_t) FirmwareImage::preset]);
        if (const int opened = connect(); opened != ExitCode::updated)
            return opened;

        runOnEngineThread ([this] { updater.run(); });

        if (report.getCompletion().isNotEmpty())
        {
            std::printf ("%s\n", report.getCompletion().toRawUTF8());
            return ExitCode::updated;
        }
        return reportFailure();
    }

    int identify()
    {
        if (const int opened = connect(); opened != ExitCode::updated)
            return opened;

        bool supported = false;
        runOnEngineThread ([this, &supported] { supported = updater.identify(); });

        if (const auto reply = updater.getIdentityReply(); reply.received)
            std::printf ("%s", describeIdentityReply (reply).toRawUTF8());
        return supported ? ExitCode::updated : reportFailure();
    }

private:
    int connect()
    {
        const int opened = options.mode == UpdaterCliOptions::Mode::updateThroughPorts ? openPorts()
                                                                                        : startDeviceProgram();
        if (opened != ExitCode::updated)
            return opened;

        updater.setOutput (connection.output.get());
        updater.resetMailbox();
        forwarder.listenTo (connection.input.get());
        connection.input->start();
        return ExitCode::updated;
    }

    void runOnEngineThread (std::function<void()> work)
    {
        std::thread engineThread (std::move (work));
        engineThread.join();
    }

    // Ctrl-C, SIGTERM and SIGHUP stop the update as closing the window does. A device
    // that has gone stops it only while its reply is still awaited: one that
    // answered the finish command and restarted at once has been updated.
    bool shouldStop() const
    {
        return TerminationSignals::received() || (disconnected && updater.replyStatus.load() == -1);
    }

    int openPorts()
    {
        const auto inputId = findPort (connection.system.getInputPorts(), options.inputPort);
        if (inputId.isNotEmpty())
            connection.input = connection.system.openInput (inputId, forwarder);
        if (connection.input == nullptr)
        {
            printError ("Can't open MIDI In device.");
            return ExitCode::cannotOpen;
        }

        const auto outputId = findPort (connection.system.getOutputPorts(), options.outputPort);
        if (outputId.isNotEmpty())
            connection.output = connection.system.openOutput (outputId);
        if (connection.output == nullptr)
        {
            printError ("Can't open MIDI Out device.");
            return ExitCode::cannotOpen;
        }

        // After a time-out: a unit that was unplugged is named as such.
        updater.setDeviceGoneQuery ([this, inputId, outputId] {
            return ! connection.system.arePortsListed (inputId, outputId);
        });
        return ExitCode::updated;
    }

    int startDeviceProgram()
    {
        auto& program = connection.program;
        if (! program.start (options.deviceCommand, {}))
        {
            printError ("Can't start device program.");
            std::fprintf (stderr, "mivo-updater-cli: %s: %s\n", options.deviceCommand.front().c_str(),
                          program.describeStartError().c_str());
            return ExitCode::cannotOpen;
        }

        // A program that stops reading must not block the update thread for
        // good: writes wait for room only while the update has not been stopped.
        ::fcntl (program.inputFd(), F_SETFL, ::fcntl (program.inputFd(), F_GETFL) | O_NONBLOCK);

        const DisconnectHandler onDisconnect = [this] { disconnected = true; };
        connection.input = std::make_unique<ByteStreamMidiInput> (program.outputFd(), forwarder, onDisconnect);
        connection.output = std::make_unique<ByteStreamMidiOutput> (program.inputFd(), onDisconnect,
                                                                    [this] { return shouldStop(); });
        return ExitCode::updated;
    }

    // The engine's failure, or why it ended without one.
    int reportFailure() const
    {
        if (report.getError().isNotEmpty())
        {
            printError (report.getError());
            return ExitCode::deviceFailed;
        }

        // The engine ends without a word only when it was asked to stop.
        if (TerminationSignals::received() || ! disconnected)
        {
            printError ("Update cancelled.");
            return ExitCode::cancelled;
        }

        printError ("Device disconnected.");
        return ExitCode::deviceFailed;
    }

    const UpdaterCliOptions& options;
    std::atomic<bool> disconnected { false };
    ConsoleUpdateReport report;
    SysExUpdater updater { report, [this] { return shouldStop(); } };
    ReplyForwarder forwarder { updater };
    DeviceConnection connection; // declared last: closed before the engine goes
};

int runUpdate (const UpdaterCliOptions& options)
{
    std::array<juce::MemoryBlock, 3> images;
    if (! loadImages (options.resourcesDirectory, images))
        return ExitCode::imageFailed;

    TerminationSignals::install();
    return CommandLineSession (options).update (images);
}

int runIdentify (const UpdaterCliOptions& options)
{
    TerminationSignals::install();
    return CommandLineSession (options).identify();
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    UpdaterCliOptions options;

    if (const auto problem = parseUpdaterCliOptions (arguments, options); problem.isNotEmpty())
    {
        std::fprintf (stderr, "mivo-updater-cli: %s\n\n%s", problem.toRawUTF8(), updaterCliUsage().toRawUTF8());
        return ExitCode::usageError;
    }

    switch (options.mode)
    {
        case UpdaterCliOptions::Mode::help:
            std::printf ("%s", updaterCliUsage().toRawUTF8());
            return ExitCode::updated;
        case UpdaterCliOptions::Mode::version:
            std::printf ("mivo-updater-cli %s\n", MIVO_VERSION);
            return ExitCode::updated;
        case UpdaterCliOptions::Mode::listPorts:
            return listPorts();
        case UpdaterCliOptions::Mode::updateThroughPorts:
        case UpdaterCliOptions::Mode::updateThroughProgram:
            break;
    }
    return options.identifyOnly ? runIdentify (options) : runUpdate (options);
}
