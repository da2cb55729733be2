#include "CommandLineSession.h"

#include "ByteStreamPorts.h"

#include "platform/Console.h"
#include "platform/TerminationSignals.h"

#include <cstdio>
#include <thread>

namespace
{
constexpr int deviceProgramGraceMs = 2000;
constexpr const char* portBusyAdvice = "the port may be in use: close any other MIDI program that holds it (a DAW or "
                                       "another MIDI tool), then rescan with --list and try again.";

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
} // namespace

void printError (const juce::String& message)
{
    std::fprintf (stderr, "ERROR: %s\n", message.toRawUTF8());
}

//==============================================================================
CommandLineSession::CommandLineSession (const UpdaterCliOptions& optionsToUse, MessageTranscript* transcriptToWrite,
                                        JsonLines* jsonToWrite)
    : options (optionsToUse),
      transcript (transcriptToWrite),
      json (jsonToWrite),
      report (stderr, platform::standardErrorIsTerminal(), options.verbose)
{
    if (transcript == nullptr)
        return;
    unitTranscript.emplace (*transcript, label);
    session.watchTraffic (&*unitTranscript);
}

CommandLineSession::~CommandLineSession()
{
    // The ports go first, then the program they ran over.
    session.close();
    program.finish (deviceProgramGraceMs);
}

int CommandLineSession::update (const FirmwareImageSet& images)
{
    session.setImages (images);
    if (const auto failure = start())
        return finish (*failure);

    runOnEngineThread ([this] { session.run(); });

    if (report.getOutcome() != Outcome::completed)
        return finish (reportFailure());
    if (json == nullptr)
        std::printf ("%s\n", outcomeText (Outcome::completed).toRawUTF8());
    return finish (Outcome::completed);
}

int CommandLineSession::identify()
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

// Reports the unit's start (--json), then opens its ports or starts its program.
std::optional<Outcome> CommandLineSession::start()
{
    if (jsonEvents.has_value())
        jsonEvents->unitStarted (options.identifyOnly);
    return connect();
}

// Reports the outcome (--json); the program's exit status.
int CommandLineSession::finish (Outcome ending)
{
    if (jsonEvents.has_value())
        jsonEvents->outcome (ending);
    return exitStatusOf (ending);
}

// What names the unit in --log and --json: the device program's file
// name, or the name of the port the unit listens on (as --list shows it).
// Only looked up when one of them is asked for.
juce::String CommandLineSession::labelOfUnit()
{
    if (transcript == nullptr && json == nullptr)
        return {};
    if (options.mode == UpdaterCliOptions::Mode::updateThroughProgram)
        return deviceProgramLabel (options.deviceCommand.front());
    const auto output = findPort (system.getOutputPorts(), options.outputPort);
    return unitLabel (output.name.isNotEmpty() ? output.name : options.outputPort);
}

// The console report, and with --json the unit's events beside it.
UpdateListener& CommandLineSession::engineListener()
{
    if (json == nullptr)
        return report;
    jsonEvents.emplace (*json, label);
    return reportAndEvents.emplace (report, *jsonEvents);
}

// Prints why the ports or the program could not be opened.
std::optional<Outcome> CommandLineSession::connect()
{
    return options.mode == UpdaterCliOptions::Mode::updateThroughPorts ? openPorts() : startDeviceProgram();
}

void CommandLineSession::runOnEngineThread (std::function<void()> work)
{
    std::thread engineThread (std::move (work));
    engineThread.join();
}

// Ctrl-C, SIGTERM and SIGHUP stop the update as closing the window does. A device
// that has gone stops it only while its reply is still awaited: one that
// answered the finish command and restarted at once has been updated.
bool CommandLineSession::shouldStop() const
{
    return platform::TerminationSignals::received() || (disconnected && session.isAwaitingReply());
}

std::optional<Outcome> CommandLineSession::openPorts()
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
void CommandLineSession::printPortFailure (Outcome failure)
{
    printError (outcomeText (failure));
    std::fprintf (stderr, "mivo-updater-cli: %s\n", portBusyAdvice);
}

std::optional<Outcome> CommandLineSession::startDeviceProgram()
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
Outcome CommandLineSession::reportFailure() const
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
