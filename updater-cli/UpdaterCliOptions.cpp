#include "UpdaterCliOptions.h"

#include "DeviceModels.h"
#include "OptionTable.h"

namespace
{
using Mode = UpdaterCliOptions::Mode;

// The options as read so far, and what the combination check needs besides.
struct CliReading
{
    UpdaterCliOptions options;
    ModeChoice<Mode> modes { options.mode };
    bool portsCounted = false;

    // --in and --out together choose one mode, counted once.
    juce::String takePort (juce::String& port, const OptionUse& use)
    {
        port = juce::String (use.value);
        if (! portsCounted)
            modes.choose (Mode::updateThroughPorts);
        portsCounted = true;
        return {};
    }
};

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
        { { "--in" }, OptionValue::requiredNonEmpty, "PORT", "the MIDI input port: an index from --list or an exact name",
          [&] (const OptionUse& use) { return reading.takePort (options.inputPort, use); } },
        { { "--out" }, OptionValue::requiredNonEmpty, "PORT", "the MIDI output port: an index from --list or an exact name",
          [&] (const OptionUse& use) { return reading.takePort (options.outputPort, use); } },
        { { "--device-cmd" }, OptionValue::rest, "PROGRAM [ARG...]",
          "start PROGRAM (no shell; everything after --device-cmd is\n"
          "its command line) and talk to it as to a MIDI port: a raw\n"
          "MIDI 1.0 byte stream on its stdin and stdout",
          [&] (const OptionUse& use) {
              options.deviceCommand = use.rest;
              return reading.modes.choose (Mode::updateThroughProgram);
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

// Checks that the options fit together once all of them have been read.
juce::String checkCombination (const UpdaterCliOptions& options, int modeCount)
{
    const bool updates = options.mode == Mode::updateThroughPorts || options.mode == Mode::updateThroughProgram;
    const bool hasUpdateOptions = options.verbose || options.resourcesDirectory.isNotEmpty();

    if (modeCount > 1)
        return "--list, --history, --help, --version, --in/--out and --device-cmd exclude each other";

    if (options.identifyOnly && ! updates)
        return "--identify needs --in and --out or --device-cmd";

    if (options.identifyOnly && options.resourcesDirectory.isNotEmpty())
        return "--resources does not go with --identify: nothing is written";

    if (modeCount == 0)
        return "nothing to do: give --in and --out, --device-cmd, --list or --history";

    if (! updates && hasUpdateOptions)
        return "--resources and --verbose only go with an update";

    if (! updates && (options.logFile.isNotEmpty() || options.json))
        return "--log and --json only go with an update or --identify";

    if (options.mode == Mode::updateThroughPorts && (options.inputPort.isEmpty() || options.outputPort.isEmpty()))
        return "--in and --out go together";

    if (options.mode == Mode::updateThroughProgram && options.deviceCommand.empty())
        return "--device-cmd needs a program";

    return {};
}
} // namespace

juce::String parseUpdaterCliOptions (const std::vector<std::string>& arguments, UpdaterCliOptions& options)
{
    CliReading reading;
    auto problem = optionTable (reading).read (arguments);
    if (problem.isEmpty())
        problem = checkCombination (reading.options, reading.modes.getCount());
    options = reading.options;
    return problem;
}

juce::String updaterCliUsage()
{
    CliReading unused;
    return "Usage:\n"
           "  mivo-updater-cli --list\n"
           "  mivo-updater-cli --history\n"
           "  mivo-updater-cli [--resources DIR] [--verbose] [--log FILE] [--json] --in PORT --out PORT\n"
           "  mivo-updater-cli [--resources DIR] [--verbose] [--log FILE] [--json] --device-cmd PROGRAM [ARG...]\n"
           "  mivo-updater-cli --identify [--verbose] [--log FILE] [--json] --in PORT --out PORT\n"
           "  mivo-updater-cli --identify [--verbose] [--log FILE] [--json] --device-cmd PROGRAM [ARG...]\n"
           "  mivo-updater-cli --help | --version\n"
           "\n"
           "Updates the firmware of the "
           + juce::String (DeviceModels::getProduct().name)
           + " over MIDI: the same\n"
             "conversation, time limits, retries and messages as the updater window.\n"
             "\n"
           + optionTable (unused).describe()
           + "\n"
             "While stderr is a terminal, a progress line shows the bytes written and the rate.\n"
             "Each update is added to the history, with the transcript of its messages:\n"
             "see --history and the manual page.\n"
             "\n"
             "Exit status: 0 updated, or with --identify a supported unit answered; 1 the\n"
             "device failed, refused, is not supported or went away; 2 usage error, or the\n"
             "--log file cannot be opened; 3 a firmware image failed to load; 4 a MIDI port\n"
             "or the device program could not be opened; 130 cancelled (Ctrl-C, SIGTERM, or\n"
             "SIGHUP when the terminal closes). --history exits with 0, or 1 when the\n"
             "history cannot be read.\n";
}
