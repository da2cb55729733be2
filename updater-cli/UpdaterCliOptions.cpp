/*
 * Turns the command line into UpdaterCliOptions in three steps, each run only if the one before
 * found nothing wrong. The option table's actions first collect modes, flags, port names and
 * device commands in a CliReading; checkCombination then refuses options that do not fit together;
 * pairUnits last makes the numbered units. Each step returns an empty string for success or the
 * text of the usage error. The same table also describes the options in the usage text, so what is
 * accepted and what is explained stay together.
 */
#include "UpdaterCliOptions.h"

#include "DeviceModels.h"
#include "OptionTable.h"
#include "Outcome.h"
#include "QuotedArgument.h"

#include <algorithm>

namespace
{
using Mode = UpdaterCliOptions::Mode;

// The options as read so far, and what the combination check needs besides.
struct CliReading
{
    // Must stay ahead of `modes`, which is built on options.mode and through which the chosen mode
    // gets there. A copied CliReading would have modes tied to the mode of the one it was copied
    // from, so it is passed by reference.
    UpdaterCliOptions options;
    ModeChoice<Mode> modes { options.mode };
    bool unitsCounted = false;
    std::vector<juce::String> inputPorts, outputPorts;
    std::vector<std::vector<std::string>> deviceCommands;

    // Every --in, --out and --device-cmd names a unit: together they choose
    // one mode, counted once.
    juce::String takeUnit()
    {
        // Without this flag "--in 0 --out 1 --device-cmd sim" would count as three modes and be
        // refused as options that exclude each other; with it the count is 1.
        if (! unitsCounted)
            modes.choose (Mode::update);
        unitsCounted = true;
        return {};
    }

    // A port is named as --list shows it, in UTF-8: other bytes name no port
    // and would not survive as its name.
    juce::String takePort (std::vector<juce::String>& ports, const OptionUse& use)
    {
        // Checked on the raw bytes before they are made into a string. A lone byte 0xE9, for
        // instance, is refused here, and the user sees the argument quoted instead of a port that
        // cannot be found.
        if (! juce::CharPointer_UTF8::isValidString (use.value.data(), (int) use.value.size()))
            return juce::String (use.name) + " " + quotedArgument (use.value) + " is no port name: it is not UTF-8";
        ports.push_back (juce::String::fromUTF8 (use.value.data(), (int) use.value.size()));
        return takeUnit();
    }

    // The n-th --in with the n-th --out, then the programs.
    juce::String pairUnits()
    {
        // Options arrive one by one, so the counts can be compared only after all have been read:
        // "--in 0 --in 1 --out 2" gives 2 against 1. Nothing has been added to the units yet when
        // this returns. In a mode without units, both counts are 0 and the list stays empty.
        if (inputPorts.size() != outputPorts.size())
            return "--in and --out go together: " + juce::String ((int) inputPorts.size()) + " --in and "
                   + juce::String ((int) outputPorts.size()) + " --out";
        // "--in 0 --in 2 --out 1 --out 3" gives the units (0, 1) and (2, 3), whichever way the
        // options were interleaved.
        for (size_t i = 0; i < inputPorts.size(); ++i)
            options.units.push_back ({ inputPorts[i], outputPorts[i], {} });
        // Programs are numbered after all the pairs: with two pairs, the first program is unit 3.
        // The "#N" in labels follows this order.
        for (const auto& command : deviceCommands)
            options.units.push_back ({ {}, {}, command });
        return {};
    }
};

// The actions write into `reading` after this function has returned, so it must outlive the table;
// both callers declare it before they build one.
OptionTable optionTable (CliReading& reading)
{
    using namespace OptionActions;
    auto& options = reading.options;

    return OptionTable ({
        { { "--list" }, OptionValue::none, "", "print the MIDI input and output ports, each with its index",
          reading.modes.chooses (Mode::listPorts) },
        { { "--history" }, OptionValue::none, "",
          "print the history of updates (the window's and this\n"
          "program's) as a table: time, program, unit, identity,\n"
          "outcome and duration",
          reading.modes.chooses (Mode::showHistory) },
        { { "--in" }, OptionValue::requiredNonEmpty, "PORT",
          "the MIDI input port: an index from --list or an exact name;\n"
          "repeated for several units, the n-th --in with the n-th --out",
          [&] (const OptionUse& use) { return reading.takePort (reading.inputPorts, use); } },
        { { "--out" }, OptionValue::requiredNonEmpty, "PORT", "the MIDI output port: an index from --list or an exact name",
          [&] (const OptionUse& use) { return reading.takePort (reading.outputPorts, use); } },
        { { "--device-cmd" }, OptionValue::rest, "PROGRAM [ARG...]",
          "start PROGRAM (no shell; everything after --device-cmd up\n"
          "to the next --device-cmd is its command line) and talk to\n"
          "it as to a MIDI port: a raw MIDI 1.0 byte stream on its\n"
          "stdin and stdout; each --device-cmd is one more unit",
          [&] (const OptionUse& use) {
              // The rest can be empty, as when --device-cmd is the last argument; checkCombination
              // refuses that.
              reading.deviceCommands.push_back (use.rest);
              return reading.takeUnit();
          } },
        { { "--resources" }, OptionValue::requiredNonEmpty, "DIR",
          "take the firmware images from DIR (same file names and\n"
          "digests as the shipped ones)",
          storeValue (options.resourcesDirectory) },
        { { "--identify" }, OptionValue::none, "",
          "check the connection: send only the identity request and\n"
          "print the device-table entry the reply matches and the\n"
          "unit's software revision; exit 0 for a supported unit",
          setTrue (options.identifyOnly) },
        { { "--verbose", "-v" }, OptionValue::none, "", "print one line per exchange with the device on stderr",
          setTrue (options.verbose) },
        { { "--log" }, OptionValue::requiredNonEmpty, "FILE",
          "write every MIDI message in both directions to FILE as it\n"
          "goes: time, direction, unit, bytes and name, one per line",
          storeValue (options.logFile) },
        { { "--json" }, OptionValue::none, "",
          "print the events on stdout as JSON Lines, one object each\n"
          "(start, identity, erases, packets, re-sends, outcome),\n"
          "and nothing else there",
          setTrue (options.json) },
        { { "--help", "-h" }, OptionValue::none, "", "", reading.modes.chooses (Mode::help), "--help, --version" },
        { { "--version" }, OptionValue::none, "", "", reading.modes.chooses (Mode::version) },
    }, 22);
}

// The first port text that two units name, as the refusal says it.
juce::String findPortNamedTwice (const std::vector<juce::String>& ports, const char* direction)
{
    // Compares the texts as typed, so "--in 0 --in 2 --in 0" is caught at the first 0, but a port
    // given once by index and once by name is not. That needs the port lists, and
    // findPortOfTwoUnits does it before a port is opened.
    for (auto port = ports.begin(); port != ports.end(); ++port)
        if (std::find (port + 1, ports.end(), *port) != ports.end())
            return outcomeText (Outcome::portNamedTwice, { direction, quotedArgument (port->toStdString()) });
    return {};
}

// Checks that the options fit together once all of them have been read.
juce::String checkCombination (const CliReading& reading)
{
    const auto& options = reading.options;
    const int modeCount = reading.modes.getCount();
    const bool updates = options.mode == Mode::update;
    const bool hasUpdateOptions = options.verbose || options.resourcesDirectory.isNotEmpty();

    // Comes first because options.mode can hold only one mode, and the checks below rely on it.
    if (modeCount > 1)
        return "--list, --history, --help, --version and the units to update (--in/--out, --device-cmd) exclude "
               "each other";

    // Tested before the count of 0, so that --identify alone is told which options it needs and
    // not that there is nothing to do.
    if (options.identifyOnly && ! updates)
        return "--identify needs --in and --out or --device-cmd";

    if (options.identifyOnly && options.resourcesDirectory.isNotEmpty())
        return "--resources does not go with --identify: nothing is written";

    // The count is needed because options.mode starts as help: the mode alone cannot tell "nothing
    // chosen" from --help.
    if (modeCount == 0)
        return "nothing to do: give --in and --out, --device-cmd, --list or --history";

    // A mode other than the update has been chosen by now, for example "--list --verbose".
    if (! updates && hasUpdateOptions)
        return "--resources and --verbose only go with an update";

    if (! updates && (options.logFile.isNotEmpty() || options.json))
        return "--log and --json only go with an update or --identify";

    // An empty command would make UnitAddress::isProgram() false, and the unit would be taken for
    // a pair of ports without names.
    for (const auto& command : reading.deviceCommands)
        if (command.empty())
            return "--device-cmd needs a program";

    // Inputs and outputs are compared apart, as one device often has the same name in both
    // directions: "--in Synth --out Synth" is a valid unit.
    if (const auto twice = findPortNamedTwice (reading.inputPorts, "input"); twice.isNotEmpty())
        return twice;
    return findPortNamedTwice (reading.outputPorts, "output");
}
} // namespace

juce::String parseUpdaterCliOptions (const std::vector<std::string>& arguments, UpdaterCliOptions& options)
{
    CliReading reading;
    auto problem = optionTable (reading).read (arguments);
    if (problem.isEmpty())
        problem = checkCombination (reading);
    if (problem.isEmpty())
        problem = reading.pairUnits();
    // Copied even when there is a problem, so the caller must look at the returned text first. The
    // units are then empty, since pairUnits adds them only once nothing can fail.
    options = reading.options;
    return problem;
}

juce::String updaterCliUsage()
{
    // Only gives the table's actions something to refer to; describing the options runs none of
    // them.
    CliReading unused;
    return "Usage:\n"
           "  mivo-updater-cli --list\n"
           "  mivo-updater-cli --history\n"
           "  mivo-updater-cli [--resources DIR] [--verbose] [--log FILE] [--json] UNIT...\n"
           "  mivo-updater-cli --identify [--verbose] [--log FILE] [--json] UNIT...\n"
           "  mivo-updater-cli --help | --version\n"
           "where each UNIT is --in PORT --out PORT or --device-cmd PROGRAM [ARG...]; the\n"
           "pairs of ports come first, as a program's arguments run up to the next --device-cmd\n"
           "\n"
           "Updates the firmware of the "
           + juce::String (DeviceModels::getProduct().name)
           + " over MIDI: the same\n"
             "conversation, time limits, retries and messages as the updater window.\n"
             "Several units are updated at once, each on its own; the same port may not\n"
             "be named for two of them.\n"
             "\n"
           + optionTable (unused).describe()
           + "\n"
             "While stderr is a terminal, a progress line shows the bytes written and the\n"
             "rate (one unit only). With several units each line on stderr starts with the\n"
             "unit's label, and at the end stdout has one line per unit: \"LABEL: outcome\".\n"
             "Each update is added to the history, with the transcript of its messages:\n"
             "see --history and the manual page.\n"
             "\n"
             "Exit status: 0 updated, or with --identify a supported unit answered; 1 the\n"
             "device failed, refused, is not supported or went away; 2 usage error, the\n"
             "same port named for two units, or the --log file cannot be opened; 3 a\n"
             "firmware image failed to load; 4 a MIDI port or the device program could not\n"
             "be opened; 130 cancelled (Ctrl-C, SIGTERM, or SIGHUP when the terminal\n"
             "closes). With several units: 0 when every unit succeeded, otherwise the\n"
             "highest status among them (130, then 4, then 1). --history exits with 0, or 1\n"
             "when the history cannot be read.\n";
}
