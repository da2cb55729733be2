#include "UnitRun.h"

#include "QuotedArgument.h"

#include "platform/Console.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace
{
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

// What names a unit in --log, --json and the closing lines: the device
// program's file name, or the name of the port the unit listens on (as
// --list shows it).
juce::String nameOf (const FoundUnit& unit)
{
    if (unit.address.isProgram())
        return deviceProgramLabel (unit.address.deviceCommand.front());
    return unitLabel (unit.output.name.isNotEmpty() ? unit.output.name : unit.address.outputPort);
}

// Every unit with its ports looked up (the lists are read once) and its label.
std::vector<FoundUnit> findUnits (const std::vector<UnitAddress>& addresses, MidiPortSystem& system)
{
    const bool usesPorts = std::any_of (addresses.begin(), addresses.end(),
                                        [] (const UnitAddress& address) { return ! address.isProgram(); });
    const auto inputs = usesPorts ? system.getInputPorts() : juce::Array<MidiPortInfo>();
    const auto outputs = usesPorts ? system.getOutputPorts() : juce::Array<MidiPortInfo>();

    std::vector<FoundUnit> units;
    std::vector<juce::String> names;
    for (const auto& address : addresses)
    {
        FoundUnit unit { address, {}, {}, {} };
        if (! address.isProgram())
        {
            unit.input = findPort (inputs, address.inputPort);
            unit.output = findPort (outputs, address.outputPort);
        }
        names.push_back (nameOf (unit));
        units.push_back (unit);
    }
    const auto labels = uniqueLabels (names);
    for (size_t i = 0; i < units.size(); ++i)
        units[i].label = labels[i];
    return units;
}

// The refusal of a port that two units would open, however each named it;
// empty when every listed port serves one unit at most.
juce::String findPortOfTwoUnits (const std::vector<FoundUnit>& units)
{
    const auto portOf = [] (const FoundUnit& unit, bool input) { return input ? unit.input : unit.output; };
    for (const bool input : { true, false })
        for (auto unit = units.begin(); unit != units.end(); ++unit)
        {
            const auto port = portOf (*unit, input);
            const auto samePort = [&] (const FoundUnit& other) {
                return ! other.address.isProgram() && portOf (other, input).identifier == port.identifier;
            };
            if (! unit->address.isProgram() && port.identifier.isNotEmpty()
                && std::any_of (unit + 1, units.end(), samePort))
                return outcomeText (Outcome::portNamedTwice,
                                    { input ? "input" : "output", quotedArgument (port.name.toStdString()) });
        }
    return {};
}

// How one unit ended, for the closing lines.
struct UnitEnding
{
    Outcome outcome = Outcome::cancelled;
    juce::String identity;
    juce::String historyProblem; // why its history was not written; empty when it was
};

// Starts every unit in its order, then runs those that started at once,
// each on its own thread, which also ends its conversation.
std::vector<UnitEnding> runFoundUnits (const std::vector<FoundUnit>& units, const SharedUnitSettings& shared)
{
    const bool several = units.size() > 1;
    const bool progressLine = ! several && platform::standardErrorIsTerminal();

    std::vector<UnitEnding> endings (units.size());
    std::vector<std::unique_ptr<CommandLineSession>> sessions;
    for (size_t i = 0; i < units.size(); ++i)
    {
        auto session = std::make_unique<CommandLineSession> (shared, units[i], several ? units[i].label + ": " : "",
                                                             progressLine);
        if (const auto failure = session->start())
        {
            endings[i].outcome = *failure;
            endings[i].historyProblem = session->getHistoryProblem();
            session.reset();
        }
        sessions.push_back (std::move (session));
    }

    std::vector<std::thread> threads;
    for (size_t i = 0; i < units.size(); ++i)
        if (sessions[i] != nullptr)
            threads.emplace_back ([&session = sessions[i], &ending = endings[i]] {
                ending.outcome = session->run();
                ending.identity = session->describeIdentity();
                ending.historyProblem = session->getHistoryProblem();
                session.reset();
            });
    for (auto& thread : threads)
        thread.join();
    return endings;
}

// The unit's lines at the end of the run: what one unit prints alone, or,
// for one of several, every line it has after "LABEL: ".
juce::String closingText (const UnitEnding& ending, const juce::String& label, bool several)
{
    if (! several)
        return ending.identity + (ending.outcome == Outcome::completed ? outcomeText (ending.outcome) + "\n" : "");

    juce::String text;
    auto lines = juce::StringArray::fromLines (ending.identity.trimEnd());
    lines.add (outcomeText (ending.outcome));
    lines.removeEmptyStrings();
    for (const auto& line : lines)
        text << label << ": " << line << "\n";
    return text;
}
// A history that could not be written costs the run one warning line
// however many units it has, and nothing else.
void warnOfHistoryProblem (const std::vector<UnitEnding>& endings)
{
    const auto problem = std::find_if (endings.begin(), endings.end(),
                                       [] (const UnitEnding& ending) { return ending.historyProblem.isNotEmpty(); });
    if (problem != endings.end())
        printWarning (problem->historyProblem);
}

// So does a --log file that could not be written to its end (a full disk):
// the updates went on without it.
void warnOfLogProblem (const MessageTranscript* transcript)
{
    if (transcript == nullptr)
        return;
    if (const auto problem = transcript->getProblem(); problem.isNotEmpty())
        printWarning ("the log file " + transcript->getFile().getFullPathName() + " was not written in full: " + problem);
}
} // namespace

int runUnits (const UnitRun& run)
{
    const auto units = findUnits (run.options.units, run.shared.system);
    if (const auto problem = findPortOfTwoUnits (units); problem.isNotEmpty())
    {
        std::fprintf (stderr, "mivo-updater-cli: %s\n", problem.toRawUTF8());
        return exitStatusOf (Outcome::portNamedTwice);
    }

    const auto endings = runFoundUnits (units, run.shared);
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < units.size(); ++i)
    {
        outcomes.push_back (endings[i].outcome);
        if (run.shared.json == nullptr)
            std::fputs (closingText (endings[i], units[i].label, units.size() > 1).toRawUTF8(), run.closingLines);
    }
    std::fflush (run.closingLines);
    warnOfLogProblem (run.shared.transcript);
    warnOfHistoryProblem (endings);
    return exitStatusOfRun (outcomes);
}

// A label with its unit's number appended ends in "#N", N that unit's own,
// so no two numbered labels are alike; one that is still like another (a
// program named "sim#2" beside the second of two "sim") gets its number too,
// until every label is unique.
std::vector<juce::String> uniqueLabels (const std::vector<juce::String>& names)
{
    auto labels = names;
    if (names.size() < 2)
        return labels;
    std::vector<bool> numbered (names.size(), false);
    for (bool changed = true; changed;)
    {
        changed = false;
        const auto before = labels;
        for (size_t i = 0; i < labels.size(); ++i)
            if (! numbered[i] && std::count (before.begin(), before.end(), before[i]) > 1)
            {
                labels[i] << "#" << juce::String ((int) i + 1);
                numbered[i] = changed = true;
            }
    }
    return labels;
}

int exitStatusOfRun (const std::vector<Outcome>& outcomes)
{
    int status = 0;
    for (const auto outcome : outcomes)
        status = std::max (status, exitStatusOf (outcome));
    return status;
}
