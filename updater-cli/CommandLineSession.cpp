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

void printWarning (const juce::String& message)
{
    std::fprintf (stderr, "mivo-updater-cli: warning: %s\n", message.toRawUTF8());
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
    if (shared.transcript != nullptr)
        unitTranscript.emplace (*shared.transcript, unit.label);
    if (shared.history != nullptr && shared.images != nullptr)
        history.emplace (*shared.history, "mivo-updater-cli");
    session.watchTraffic (trafficWatcher());
    session.holdSleepOffDuringUpdates ("mivo-updater-cli");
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
    if (history.has_value())
        history->begin (unitConnection(), *shared.images);
    return unit.address.isProgram() ? startDeviceProgram() : openPorts();
}

Outcome CommandLineSession::run()
{
    const auto outcome = shared.images == nullptr ? session.identify() : session.run();
    if (outcome != Outcome::completed && outcome != Outcome::supportedDevice)
        reportFailure (outcome);
    return finish (outcome);
}

Outcome CommandLineSession::finish (Outcome ending)
{
    const bool incomplete = session.leftFirmwareIncomplete();
    if (jsonEvents.has_value())
        jsonEvents->outcome (ending, incomplete);
    if (history.has_value())
        history->finish (ending, session.getIdentityReply(), incomplete);
    return ending;
}

juce::String CommandLineSession::describeIdentity() const
{
    const auto reply = session.getIdentityReply();
    return shared.images == nullptr && reply.received ? describeIdentityReply (reply) : juce::String();
}

juce::String CommandLineSession::getHistoryProblem() const
{
    return history.has_value() ? history->getProblem() : juce::String();
}

// Ctrl-C, SIGTERM and SIGHUP stop the update as closing the window does.
bool CommandLineSession::shouldStop() const
{
    return platform::TerminationSignals::received();
}

// The console report, and with --json the unit's events beside it.
UpdateListener& CommandLineSession::engineListener()
{
    if (shared.json == nullptr)
        return report;
    jsonEvents.emplace (*shared.json, unit.label);
    return reportAndEvents.emplace (report, *jsonEvents);
}

// --log's transcript and the history's, each when there is one.
MidiTrafficListener* CommandLineSession::trafficWatcher()
{
    if (unitTranscript.has_value() && history.has_value())
        return &bothTranscripts.emplace (*unitTranscript, *history);
    if (unitTranscript.has_value())
        return &*unitTranscript;
    return history.has_value() ? &*history : nullptr;
}

// What the history names: the unit's label, and its ports (as --list shows
// them, or as they were given when no such port is listed) or its program.
UnitConnection CommandLineSession::unitConnection() const
{
    const auto& address = unit.address;
    if (address.isProgram())
    {
        juce::StringArray commandLine;
        for (const auto& argument : address.deviceCommand)
            commandLine.add (juce::String::fromUTF8 (argument.c_str()));
        return { unit.label, {}, {}, commandLine.joinIntoString (" ") };
    }
    const auto nameOf = [] (const MidiPortInfo& port, const juce::String& given) {
        return port.name.isNotEmpty() ? port.name : given;
    };
    return { unit.label, nameOf (unit.input, address.inputPort), nameOf (unit.output, address.outputPort), {} };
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
    // good: writes wait for room only while the update has not been stopped
    // (the session tells the port when to give up).
    session.open (
        [this] (MidiReceiver& receiver) { return std::make_unique<ByteStreamMidiInput> (program.output(), receiver); },
        std::make_unique<ByteStreamMidiOutput> (program.input()));
    return std::nullopt;
}

// Prints the failure, what to do about a unit it left without complete
// firmware, and why the answers lost their rhythm if they did.
void CommandLineSession::reportFailure (Outcome failure) const
{
    printError (outcomeText (failure), linePrefix);
    if (session.leftFirmwareIncomplete())
        std::fprintf (stderr, "%s%s\n", linePrefix.toRawUTF8(), incompleteFirmwareAdvice().toRawUTF8());
    if (const auto rhythm = report.getRhythmProblem(); rhythm.isNotEmpty())
        std::fprintf (stderr, "%s%s\n", linePrefix.toRawUTF8(), rhythm.toRawUTF8());
}
