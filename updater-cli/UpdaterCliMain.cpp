// mivo-updater-cli: the window's update, from a script or a terminal.

#include "ByteStreamPorts.h"
#include "ConsoleUpdateReport.h"
#include "AlsaSequencer.h"
#include "JsonEvents.h"
#include "JuceMidiPorts.h"
#include "MessageTranscript.h"
#include "OptionTable.h"
#include "Outcome.h"
#include "PortListing.h"
#include "UpdateHistory.h"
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

// Something went wrong beside the job, which it did not change.
void printWarning (const juce::String& message)
{
    std::fprintf (stderr, "mivo-updater-cli: warning: %s\n", message.toRawUTF8());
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

// --history: the table on stdout; lines that hold no record, and a file
// longer than what was read, are said on stderr.
int showHistory()
{
    const UpdateHistory history (userHistoryFolder());
    const auto file = history.getFile().getFullPathName();
    const auto tail = history.readTail();
    if (tail.problem.isNotEmpty())
    {
        std::fprintf (stderr, "mivo-updater-cli: %s\n",
                      outcomeText (Outcome::historyUnreadable, { file, tail.problem }).toRawUTF8());
        return exitStatusOf (Outcome::historyUnreadable);
    }
    if (tail.missing)
    {
        std::printf ("No update has been recorded yet (%s).\n", file.toRawUTF8());
        return exitStatusOf (Outcome::historyShown);
    }

    std::printf ("%s", formatHistoryTable (tail.records).toRawUTF8());
    if (tail.olderLeftOut)
        std::fprintf (stderr, "mivo-updater-cli: only the newest updates are shown: %s holds more\n", file.toRawUTF8());
    if (tail.skippedLines > 0)
        printWarning (juce::String (tail.skippedLines) + " lines of " + file + " hold no update and were left out");
    return exitStatusOf (Outcome::historyShown);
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

// The name of the port the user named, as --list shows it, or what the user
// gave when there is no such port.
juce::String portName (const juce::Array<MidiPortInfo>& ports, const juce::String& wanted)
{
    const auto port = findPort (ports, wanted);
    return port.name.isNotEmpty() ? port.name : wanted;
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
// every message under the unit's label, with --json its events. An update
// also goes into the history, with its own transcript.
class CommandLineSession
{
public:
    CommandLineSession (const UpdaterCliOptions& optionsToUse, MessageTranscript* transcriptToWrite,
                        JsonLines* jsonToWrite)
        : options (optionsToUse),
          transcript (transcriptToWrite),
          json (jsonToWrite),
          report (stderr, platform::standardErrorIsTerminal(), options.verbose)
    {
        if (transcript != nullptr)
            unitTranscript.emplace (*transcript, label);
        if (! options.identifyOnly)
            history.emplace (UpdateHistory (userHistoryFolder()), "mivo-updater-cli");
        session.watchTraffic (trafficWatcher());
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
        history->begin (unitConnection(), images);
        if (const auto failure = start())
            return finish (*failure);

        runOnEngineThread ([this] { session.run(); });

        if (report.getOutcome() != Outcome::completed)
            return finish (reportFailure());
        if (json == nullptr)
            std::printf ("%s\n", outcomeText (Outcome::completed).toRawUTF8());
        return finish (Outcome::completed);
    }

    int identify()
    {
        if (const auto failure = start())
            return finish (*failure);

        bool supported = false;
        runOnEngineThread ([this, &supported] { supported = session.identify(); });

        // With --json the identity event has said it.
        if (const auto reply = session.getIdentityReply(); reply.received && json == nullptr)
            std::printf ("%s", describeIdentityReply (reply).toRawUTF8());
        return finish (supported ? Outcome::supportedDevice : reportFailure());
    }

private:
    // Reports the unit's start (--json), then opens its ports or starts its program.
    std::optional<Outcome> start()
    {
        if (jsonEvents.has_value())
            jsonEvents->unitStarted (options.identifyOnly);
        return connect();
    }

    // Reports the outcome (--json) and records an update's; the program's exit status.
    int finish (Outcome ending)
    {
        if (jsonEvents.has_value())
            jsonEvents->outcome (ending);
        if (history.has_value())
            recordInHistory (ending);
        return exitStatusOf (ending);
    }

    // A history that cannot be written costs the update one warning line, and nothing else.
    void recordInHistory (Outcome ending)
    {
        history->finish (ending, session.getIdentityReply());
        if (const auto problem = history->getProblem(); problem.isNotEmpty())
            printWarning (problem);
    }

    // --log's transcript and the history's, each when there is one.
    MidiTrafficListener* trafficWatcher()
    {
        if (unitTranscript.has_value() && history.has_value())
            return &bothTranscripts.emplace (*unitTranscript, *history);
        if (unitTranscript.has_value())
            return &*unitTranscript;
        return history.has_value() ? &*history : nullptr;
    }

    // What the history names: the unit's label, and its ports or its program.
    UnitConnection unitConnection()
    {
        if (options.mode == UpdaterCliOptions::Mode::updateThroughProgram)
        {
            juce::StringArray commandLine;
            for (const auto& argument : options.deviceCommand)
                commandLine.add (juce::String::fromUTF8 (argument.c_str()));
            return { label, {}, {}, commandLine.joinIntoString (" ") };
        }
        return { label, portName (system.getInputPorts(), options.inputPort),
                 portName (system.getOutputPorts(), options.outputPort), {} };
    }

    // What names the unit in --log, --json and the history: the device
    // program's file name, or the name of the port the unit listens on (as
    // --list shows it). Not looked up for a cable check without either.
    juce::String labelOfUnit()
    {
        if (transcript == nullptr && json == nullptr && options.identifyOnly)
            return {};
        if (options.mode == UpdaterCliOptions::Mode::updateThroughProgram)
            return deviceProgramLabel (options.deviceCommand.front());
        return unitLabel (portName (system.getOutputPorts(), options.outputPort));
    }

    // The console report, and with --json the unit's events beside it.
    UpdateListener& engineListener()
    {
        if (json == nullptr)
            return report;
        jsonEvents.emplace (*json, label);
        return reportAndEvents.emplace (report, *jsonEvents);
    }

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

    std::optional<Outcome> openPorts()
    {
        const auto failure = session.open (system, findPort (system.getInputPorts(), options.inputPort).identifier,
                                           findPort (system.getOutputPorts(), options.outputPort).identifier);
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
        const DisconnectHandler onDisconnect = [this] { disconnected = true; };
        session.open (
            [this, onDisconnect] (MidiReceiver& receiver) {
                return std::make_unique<ByteStreamMidiInput> (program.output(), receiver, onDisconnect);
            },
            std::make_unique<ByteStreamMidiOutput> (program.input(), onDisconnect, [this] { return shouldStop(); }));
        return std::nullopt;
    }

    // Prints the engine's failure, or why it ended without one, and returns it.
    Outcome reportFailure() const
    {
        if (const auto failure = report.getOutcome())
        {
            printError (outcomeText (*failure));
            if (const auto rhythm = report.getRhythmProblem(); rhythm.isNotEmpty())
                std::fprintf (stderr, "%s\n", rhythm.toRawUTF8());
            return *failure;
        }

        // The engine ends without a word only when it was asked to stop.
        const auto ending = platform::TerminationSignals::received() || ! disconnected ? Outcome::cancelled
                                                                                       : Outcome::deviceDisconnected;
        printError (outcomeText (ending));
        return ending;
    }

    const UpdaterCliOptions& options;
    MessageTranscript* const transcript;
    JsonLines* const json;
    std::atomic<bool> disconnected { false };
    ConsoleUpdateReport report;
    JuceMidiPorts system;
    platform::SpawnedProcess program;
    const juce::String label { labelOfUnit() };
    // These outlive the session, which reports to them.
    std::optional<UnitTranscript> unitTranscript;
    std::optional<UpdateRecorder> history; // an update's, not a cable check's
    std::optional<BothTrafficListeners> bothTranscripts;
    std::optional<UnitJsonEvents> jsonEvents;
    std::optional<BothListeners> reportAndEvents;
    UpdateSession session { engineListener(), [this] { return shouldStop(); } };
};

int runUpdate (const UpdaterCliOptions& options, MessageTranscript* transcript, JsonLines* json)
{
    const auto images = loadImages (options.resourcesDirectory);
    if (! images->allLoaded())
        return exitStatusOf (Outcome::imagesNotLoaded);

    platform::TerminationSignals::install();
    return CommandLineSession (options, transcript, json).update (*images);
}

int runIdentify (const UpdaterCliOptions& options, MessageTranscript* transcript, JsonLines* json)
{
    platform::TerminationSignals::install();
    return CommandLineSession (options, transcript, json).identify();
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
    if (options.mode == UpdaterCliOptions::Mode::showHistory)
        return showHistory();

    std::unique_ptr<MessageTranscript> transcript;
    if (const auto status = openTranscript (options, clock, transcript))
        return *status;
    std::optional<JsonLines> json;
    if (options.json)
        json.emplace (stdout, clock);
    auto* const events = json.has_value() ? &*json : nullptr;
    return options.identifyOnly ? runIdentify (options, transcript.get(), events)
                                : runUpdate (options, transcript.get(), events);
}
