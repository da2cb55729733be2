#include "CommandLineSession.h"

#include "ByteStreamPorts.h"

#include "platform/TerminationSignals.h"

#include <cstdio>

namespace
{
constexpr int deviceProgramGraceMs = 2000;
constexpr const char* portBusyAdvice = "the port may be in use: close any other MIDI program that holds it (a DAW or "
                                       "another MIDI tool), then rescan with --list and try again.";
} // namespace

void printError (const juce::String& message, const juce::String& linePrefix)
{
    std::fprintf (stderr, "%sERROR: %s\n", linePrefix.toRawUTF8(), message.toRawUTF8());
}

//==============================================================================
CommandLineSession::CommandLineSession (const SharedUnitSettings& sharedSettings, const FoundUnit& unitToRun,
                                        const juce::String& prefix, bool progressLine)
    : shared (sharedSettings),
      unit (unitToRun),
      linePrefix (prefix),
      report (stderr, progressLine, shared.verbose, prefix)
{
    if (shared.images != nullptr)
        session.setImages (*shared.images);
    if (shared.transcript == nullptr)
        return;
    unitTranscript.emplace (*shared.transcript, unit.label);
    session.watchTraffic (&*unitTranscript);
}

CommandLineSession::~CommandLineSession()
{
    session.close();
    program.finish (deviceProgramGraceMs);
}

std::optional<Outcome> CommandLineSession::start()
{
    if (jsonEvents.has_value())
        jsonEvents->unitStarted (shared.images == nullptr);
    return unit.address.isProgram() ? startDeviceProgram() : openPorts();
}

Outcome CommandLineSession::run()
{
    if (shared.images == nullptr)
        return finish (session.identify() ? Outcome::supportedDevice : reportFailure());

    session.run();
    return finish (report.getOutcome() == Outcome::completed ? Outcome::completed : reportFailure());
}

Outcome CommandLineSession::finish (Outcome ending)
{
    if (jsonEvents.has_value())
        jsonEvents->outcome (ending);
    return ending;
}

juce::String CommandLineSession::describeIdentity() const
{
    const auto reply = session.getIdentityReply();
    return shared.images == nullptr && reply.received ? describeIdentityReply (reply) : juce::String();
}

// Ctrl-C, SIGTERM and SIGHUP stop the update as closing the window does. A device
// that has gone stops it only while its reply is still awaited: one that
// answered the finish command and restarted at once has been updated.
bool CommandLineSession::shouldStop() const
{
    return platform::TerminationSignals::received() || (disconnected && session.isAwaitingReply());
}

// The console report, and with --json the unit's events beside it.
UpdateListener& CommandLineSession::engineListener()
{
    if (shared.json == nullptr)
        return report;
    jsonEvents.emplace (*shared.json, unit.label);
    return reportAndEvents.emplace (report, *jsonEvents);
}

std::optional<Outcome> CommandLineSession::openPorts()
{
    const auto failure = session.open (shared.system, unit.input.identifier, unit.output.identifier);
    if (failure)
        printPortFailure (*failure);
    return failure;
}

// The window's message, then what to do: a port that is listed but will not
// open is most often held by another program (on Windows a MIDI port is
// open in one program at a time).
void CommandLineSession::printPortFailure (Outcome failure) const
{
    printError (outcomeText (failure), linePrefix);
    std::fprintf (stderr, "%smivo-updater-cli: %s\n", linePrefix.toRawUTF8(), portBusyAdvice);
}

std::optional<Outcome> CommandLineSession::startDeviceProgram()
{
    const auto& command = unit.address.deviceCommand;
    if (! program.start (command, {}))
    {
        printError (outcomeText (Outcome::deviceProgramFailed), linePrefix);
        std::fprintf (stderr, "%smivo-updater-cli: %s: %s\n", linePrefix.toRawUTF8(), command.front().c_str(),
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
        printError (outcomeText (*failure), linePrefix);
        if (const auto rhythm = report.getRhythmProblem(); rhythm.isNotEmpty())
            std::fprintf (stderr, "%s%s\n", linePrefix.toRawUTF8(), rhythm.toRawUTF8());
        return *failure;
    }

    // The engine ends without a word only when it was asked to stop.
    const auto ending = platform::TerminationSignals::received() || ! disconnected ? Outcome::cancelled
                                                                                   : Outcome::deviceDisconnected;
    printError (outcomeText (ending), linePrefix);
    return ending;
}
