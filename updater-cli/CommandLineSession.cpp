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
    std::fprintf (stderr, "%s%s: %s\n", linePrefix.toRawUTF8(), errorBoxTitle().toRawUTF8(), message.toRawUTF8());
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
        driver.setImages (*shared.images);
    if (shared.transcript != nullptr)
        unitTranscript.emplace (*shared.transcript, unit.label);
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
    if (unit.address.isProgram())
        return startDeviceProgram();
    return driver.open (unitConnection(), shared.system, unit.input.identifier, unit.output.identifier);
}

Outcome CommandLineSession::run()
{
    return driver.run();
}

// Printed once the unit has ended, then reported (--json).
void CommandLineSession::showEnding (const UpdateEnding& ending)
{
    if (ending.failed)
        printFailure (ending);
    if (jsonEvents.has_value())
        jsonEvents->outcome (ending.outcome, ending.firmwareIncomplete, ending.portRefusal);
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

// An update goes into the history, when there is one; a cable check does not.
UpdateDriverSettings CommandLineSession::driverSettings()
{
    const bool update = shared.images != nullptr;
    if (update && shared.history != nullptr)
        history.emplace (*shared.history, "mivo-updater-cli");
    UpdateDriverSettings settings;
    settings.records = history.has_value() ? &*history : nullptr;
    settings.reports = &engineListener();
    settings.identityCheckOnly = ! update;
    return settings;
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

std::optional<Outcome> CommandLineSession::startDeviceProgram()
{
    if (! program.start (unit.address.deviceCommand, {}))
    {
        driver.failToOpen (unitConnection(), Outcome::deviceProgramFailed);
        return Outcome::deviceProgramFailed;
    }

    // A program that stops reading must not block the update thread for
    // good: writes wait for room only while the update has not been stopped
    // (the session tells the port when to give up).
    return driver.open (
        unitConnection(),
        [this] (MidiReceiver& receiver) { return std::make_unique<ByteStreamMidiInput> (program.output(), receiver); },
        std::make_unique<ByteStreamMidiOutput> (program.input()));
}

// Prints the failure, then what to do: about a port that is listed but will
// not open (who holds it, when the system says; otherwise most often another
// program: on Windows a MIDI port is open in one program at a time), a program that would not start, or a unit
// left without complete firmware; and why the answers lost their rhythm if
// they did.
void CommandLineSession::printFailure (const UpdateEnding& ending) const
{
    const auto* const prefix = linePrefix.toRawUTF8();
    printError (outcomeText (ending.outcome), linePrefix);
    if (ending.portRefusal.isNotEmpty())
        std::fprintf (stderr, "%smivo-updater-cli: %s.\n", prefix, ending.portRefusal.toRawUTF8());
    else if (ending.outcome == Outcome::inputPortFailed || ending.outcome == Outcome::outputPortFailed)
        std::fprintf (stderr, "%smivo-updater-cli: %s\n", prefix, portBusyAdvice);
    if (ending.outcome == Outcome::deviceProgramFailed)
        std::fprintf (stderr, "%smivo-updater-cli: %s: %s\n", prefix, unit.address.deviceCommand.front().c_str(),
                      program.describeStartError().c_str());
    if (ending.advice.isNotEmpty())
        std::fprintf (stderr, "%s%s\n", prefix, ending.advice.toRawUTF8());
    if (const auto rhythm = report.getRhythmProblem(); rhythm.isNotEmpty())
        std::fprintf (stderr, "%s%s\n", prefix, rhythm.toRawUTF8());
}
