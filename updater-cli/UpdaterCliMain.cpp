// mivo-updater-cli: the window's update, from a script or a terminal.

#include "ByteStreamPorts.h"
#include "ConsoleUpdateReport.h"
#include "AlsaSequencer.h"
#include "JuceMidiPorts.h"
#include "MessageTranscript.h"
#include "OptionTable.h"
#include "Outcome.h"
#include "PortListing.h"
#include "UpdateSession.h"
#include "UpdaterCliOptions.h"

#include "platform/ChildProcess.h"
#include "platform/Console.h"
#include "platform/TerminationSignals.h"
#include "platform/TimerResolution.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace
{
constexpr int deviceProgramGraceMs = 2000;
constexpr const char* portBusyAdvice = "the port may be in use: close any other MIDI program that holds it (a DAW or "
                                       "another MIDI tool), then rescan with --list and try again.";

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
    return exitStatusOf (Outcome::portsListed);
}

// The port named by an index from --list or by its exact name; its
// identifier is empty when there is no such port.
MidiPortInfo findPort (const juce::Array<MidiPortInfo>& ports, const juce::String& wanted)
{
    const bool isIndex = wanted.containsOnly ("0123456789") && wanted.length() <= 9;
    if (isIndex && wanted.getIntValue() < ports.size())
        return ports[wanted.getIntValue()];

    for (const auto& port : ports)
        if (port.name == wanted)
            return port;
    return {};
}

// The --log file, emptied, or nothing when none was asked for. A file that
// cannot be opened ends the program before anything is sent.
std::optional<int> openTranscript (const UpdaterCliOptions& options, const RunClock& clock,
                                   std::unique_ptr<MessageTranscript>& transcript)
{
    if (options.logFile.isEmpty())
        return std::nullopt;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.logFile);
    juce::String problem;
    transcript = MessageTranscript::open (file, clock, problem);
    if (transcript != nullptr)
        return std::nullopt;
    std::fprintf (stderr, "mivo-updater-cli: %s\n",
                  outcomeText (Outcome::logNotOpened, { file.getFullPathName(), problem }).toRawUTF8());
    return exitStatusOf (Outcome::logNotOpened);
}

//==============================================================================
// The shipped images or those in `directory`; every failure gets its line.
std::unique_ptr<FirmwareImageSet> loadImages (const juce::String& directory)
{
    const ResourceBundle bundle = directory.isEmpty()
                                      ? ResourceBundle::mainBundle()
                                      : ResourceBundle (juce::File::getCurrentWorkingDirectory().getChildFile (directory));
    auto images = std::make_unique<FirmwareImageSet> (bundle);
    for (const auto& failure : describeImageFailures (*images))
        printError (failure);
    return images;
}

//==============================================================================
// One conversation with the device from the command line, an update or the
// cable check: the engine on a thread of its own, the ports or the device
// program it talks through, the outcome, and with --log the transcript of
// every message under the unit's label.
class CommandLineSession
{
public:
    CommandLineSession (const UpdaterCliOptions& optionsToUse, MessageTranscript* transcriptToWrite)
        : options (optionsToUse),
          transcript (transcriptToWrite),
          report (stderr, platform::standardErrorIsTerminal(), options.verbose)
    {
    }

    ~CommandLineSession()
    {
        // The ports go first, then the program they ran over.
        session.close();
        program.finish (deviceProgramGraceMs);
    }

    int update (const FirmwareImageSet& images)
    {
        session.setImages (images);
        if (const auto failure = connect())
            return exitStatusOf (*failure);

        runOnEngineThread ([this] { session.run(); });

        if (report.getOutcome() == Outcome::completed)
        {
            std::printf ("%s\n", outcomeText (Outcome::completed).toRawUTF8());
            return exitStatusOf (Outcome::completed);
        }
        return reportFailure();
    }

    int identify()
    {
        if (const auto failure = connect())
            return exitStatusOf (*failure);

        bool supported = false;
        runOnEngineThread ([this, &supported] { supported = session.identify(); });

        if (const auto reply = session.getIdentityReply(); reply.received)
            std::printf ("%s", describeIdentityReply (reply).toRawUTF8());
        return supported ? exitStatusOf (Outcome::supportedDevice) : reportFailure();
    }

private:
    // Prints why the ports or the program could not be opened.
    std::optional<Outcome> connect()
    {
        return options.mode == UpdaterCliOptions::Mode::updateThroughPorts ? openPorts() : startDeviceProgram();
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
        return platform::TerminationSignals::received() || (disconnected && session.isAwaitingReply());
    }

    // The unit's label is the name of the port it listens on (as --list shows it).
    std::optional<Outcome> openPorts()
    {
        const auto input = findPort (system.getInputPorts(), options.inputPort);
        const auto output = findPort (system.getOutputPorts(), options.outputPort);
        transcribeTrafficAs (output.name.isNotEmpty() ? output.name : options.outputPort);
        const auto failure = session.open (system, input.identifier, output.identifier);
        if (failure)
            printPortFailure (*failure);
        return failure;
    }

    // The window's message, then what to do: a port that is listed but will not
    // open is most often held by another program (on Windows a MIDI port is
    // open in one program at a time).
    static void printPortFailure (Outcome failure)
    {
        printError (outcomeText (failure));
        std::fprintf (stderr, "mivo-updater-cli: %s\n", portBusyAdvice);
    }

    std::optional<Outcome> startDeviceProgram()
    {
        if (! program.start (options.deviceCommand, {}))
        {
            printError (outcomeText (Outcome::deviceProgramFailed));
            std::fprintf (stderr, "mivo-updater-cli: %s: %s\n", options.deviceCommand.front().c_str(),
                          program.describeStartError().c_str());
            return Outcome::deviceProgramFailed;
        }

        // A program that stops reading must not block the update thread for
        // good: writes wait for room only while the update has not been stopped.
        transcribeTrafficAs (deviceProgramLabel (options.deviceCommand.front()));
        const DisconnectHandler onDisconnect = [this] { disconnected = true; };
        session.open (
            [this, onDisconnect] (MidiReceiver& receiver) {
                return std::make_unique<ByteStreamMidiInput> (program.output(), receiver, onDisconnect);
            },
            std::make_unique<ByteStreamMidiOutput> (program.input(), onDisconnect, [this] { return shouldStop(); }));
        return std::nullopt;
    }

    // With --log, every message the session opened next carries goes to the
    // transcript under this label.
    void transcribeTrafficAs (const juce::String& label)
    {
        if (transcript == nullptr)
            return;
        unitTranscript.emplace (*transcript, unitLabel (label));
        session.watchTraffic (&*unitTranscript);
    }

    // The engine's failure, or why it ended without one.
    int reportFailure() const
    {
        if (const auto failure = report.getOutcome())
        {
            printError (outcomeText (*failure));
            if (const auto rhythm = report.getRhythmProblem(); rhythm.isNotEmpty())
                std::fprintf (stderr, "%s\n", rhythm.toRawUTF8());
            return exitStatusOf (*failure);
        }

        // The engine ends without a word only when it was asked to stop.
        const auto ending = platform::TerminationSignals::received() || ! disconnected ? Outcome::cancelled
                                                                                       : Outcome::deviceDisconnected;
        printError (outcomeText (ending));
        return exitStatusOf (ending);
    }

    const UpdaterCliOptions& options;
    MessageTranscript* const transcript;
    std::optional<UnitTranscript> unitTranscript; // outlives the session, which reports to it
    std::atomic<bool> disconnected { false };
    ConsoleUpdateReport report;
    JuceMidiPorts system;
    platform::SpawnedProcess program;
    UpdateSession session { report, [this] { return shouldStop(); } };
};

int runUpdate (const UpdaterCliOptions& options, MessageTranscript* transcript)
{
    const auto images = loadImages (options.resourcesDirectory);
    if (! images->allLoaded())
        return exitStatusOf (Outcome::imagesNotLoaded);

    platform::TerminationSignals::install();
    return CommandLineSession (options, transcript).update (*images);
}

int runIdentify (const UpdaterCliOptions& options, MessageTranscript* transcript)
{
    platform::TerminationSignals::install();
    return CommandLineSession (options, transcript).identify();
}
} // namespace

int main (int argc, char** argv)
{
    platform::useUtf8ConsoleOutput();
    platform::useBinaryStandardStreams();
    const platform::FineTimerResolution fineTimers;
    const RunClock clock;
    const auto commandLine = platform::commandLineArguments (argc, argv);
    const std::vector<std::string> arguments (commandLine.begin() + 1, commandLine.end());
    UpdaterCliOptions options;

    const auto problem = parseUpdaterCliOptions (arguments, options);
    if (const auto status = answerCommandLine ({ "mivo-updater-cli", problem, updaterCliUsage(),
                                                 options.mode == UpdaterCliOptions::Mode::help,
                                                 options.mode == UpdaterCliOptions::Mode::version }))
        return *status;

    if (options.mode == UpdaterCliOptions::Mode::listPorts)
        return listPorts();

    std::unique_ptr<MessageTranscript> transcript;
    if (const auto status = openTranscript (options, clock, transcript))
        return *status;
    return options.identifyOnly ? runIdentify (options, transcript.get()) : runUpdate (options, transcript.get());
}
