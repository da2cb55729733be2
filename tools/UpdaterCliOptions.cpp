/*
 * Turns the command line into an UpdaterCliOptions value and supplies the usage text. The parser
 * walks the arguments from left to right, filling the options and counting the modes asked for,
 * and returns at the first argument it can't take. Only after that walk does checkCombination
 * judge whether the options fit together. Both report a problem as text and success as an empty
 * string, which main tests before it looks at the mode.
 */
#include "UpdaterCliOptions.h"

#include "QuotedArgument.h"

namespace
{
using Mode = UpdaterCliOptions::Mode;

// Checks that the options fit together once all of them have been read.
juce::String checkCombination (const UpdaterCliOptions& options, int modeCount)
{
    const bool updates = options.mode == Mode::updateThroughPorts || options.mode == Mode::updateThroughProgram;
    const bool hasUpdateOptions = options.verbose || options.resourcesDirectory.isNotEmpty();

    // The mode keeps only the last one set, so the count is what reveals a clash: --list --help
    // leaves help in the mode and 2 in modeCount.
    if (modeCount > 1)
        return "--list, --help, --version, --in/--out and --device-cmd exclude each other";

    if (options.identifyOnly && ! updates)
        return "--identify needs --in and --out or --device-cmd";

    if (options.identifyOnly && options.resourcesDirectory.isNotEmpty())
        return "--resources does not go with --identify: nothing is written";

    if (modeCount == 0)
        return "nothing to do: give --in and --out, --device-cmd or --list";

    // Comes after the count check, so --verbose alone is told there is nothing to do, and --list
    // --verbose ends here.
    if (! updates && hasUpdateOptions)
        return "--resources and --verbose only go with an update";

    // Either option alone selects this mode, so a missing half shows only as an empty port name.
    if (options.mode == Mode::updateThroughPorts && (options.inputPort.isEmpty() || options.outputPort.isEmpty()))
        return "--in and --out go together";

    // startDeviceProgram reads the first element of the command, so an empty one must not get past
    // here.
    if (options.mode == Mode::updateThroughProgram && options.deviceCommand.empty())
        return "--device-cmd needs a program";

    return {};
}
} // namespace

juce::String parseUpdaterCliOptions (const std::vector<std::string>& arguments, UpdaterCliOptions& options)
{
    // Drops whatever the caller's object held. After a problem it may be half filled, so use it
    // only when the returned text is empty.
    options = {};
    int modeCount = 0;
    // --in and --out together make one mode: without this flag, --in 0 --out 1 would count as 2
    // and be refused as exclusive.
    bool portsCounted = false;

    auto setMode = [&] (Mode mode) {
        options.mode = mode;
        ++modeCount;
    };

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const juce::String argument (arguments[i]);

        // Advances i past the value, so the loop doesn't read it as an option. An empty value is
        // refused like a missing one, because checkCombination takes an empty string for an option
        // not given.
        auto takeValue = [&] (juce::String& destination) -> juce::String {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return argument + " needs a value";
            destination = juce::String (arguments[++i]);
            return {};
        };

        juce::String problem;

        if (argument == "--help" || argument == "-h")
            setMode (Mode::help);
        else if (argument == "--version")
            setMode (Mode::version);
        else if (argument == "--list")
            setMode (Mode::listPorts);
        else if (argument == "--identify")
            options.identifyOnly = true;
        else if (argument == "--verbose" || argument == "-v")
            options.verbose = true;
        else if (argument == "--resources")
            problem = takeValue (options.resourcesDirectory);
        else if (argument == "--in" || argument == "--out")
        {
            problem = takeValue (argument == "--in" ? options.inputPort : options.outputPort);
            if (! portsCounted)
                setMode (Mode::updateThroughPorts);
            portsCounted = true;
        }
        else if (argument == "--device-cmd")
        {
            setMode (Mode::updateThroughProgram);
            // With --device-cmd last, this range is empty and checkCombination reports it.
            options.deviceCommand.assign (arguments.begin() + (long) i + 1, arguments.end());
            // The rest belongs to the program: in --device-cmd prog --verbose, the flag goes to
            // prog, so this tool's own options must come first.
            break;
        }
        else
            problem = "unknown argument " + quotedArgument (arguments[i]);

        if (problem.isNotEmpty())
            return problem;
    }

    return checkCombination (options, modeCount);
}

// Written by hand: a change to the parser's options or to the exit codes must be repeated here.
juce::String updaterCliUsage()
{
    return "Usage:\n"
           "  mivo-updater-cli --list\n"
           "  mivo-updater-cli [--resources DIR] [--verbose] --in PORT --out PORT\n"
           "  mivo-updater-cli [--resources DIR] [--verbose] --device-cmd PROGRAM [ARG...]\n"
           "  mivo-updater-cli --identify [--verbose] --in PORT --out PORT\n"
           "  mivo-updater-cli --identify [--verbose] --device-cmd PROGRAM [ARG...]\n"
           "  mivo-updater-cli --help | --version\n"
           "\n"
           "Updates the firmware of the Mivo K7r System v1.10 over MIDI: the same\n"
           "conversation, time limits, retries and messages as the updater window.\n"
           "\n"
           "  --list              print the MIDI input and output ports, each with its index\n"
           "  --in PORT           the MIDI input port: an index from --list or an exact name\n"
           "  --out PORT          the MIDI output port: an index from --list or an exact name\n"
           "  --device-cmd PROGRAM [ARG...]\n"
           "                      start PROGRAM (no shell; everything after --device-cmd is\n"
           "                      its command line) and talk to it as to a MIDI port: a raw\n"
           "                      MIDI 1.0 byte stream on its stdin and stdout\n"
           "  --resources DIR     take the firmware images from DIR (same file names and\n"
           "                      digests as the shipped ones)\n"
           "  --identify          check the connection: send only the identity request and\n"
           "                      print the device-table entry the reply matches and the\n"
           "                      unit's software revision; exit 0 for a supported unit\n"
           "  --verbose           print one line per exchange with the device on stderr\n"
           "  --help, --version\n"
           "\n"
           "While stderr is a terminal, a progress line shows the bytes written and the rate.\n"
           "\n"
           "Exit status: 0 updated, or with --identify a supported unit answered; 1 the\n"
           "device failed, refused, is not supported or went away; 2 usage error; 3 a\n"
           "firmware image failed to load; 4 a MIDI port or the device program could not\n"
           "be opened; 130 cancelled (Ctrl-C, SIGTERM, or SIGHUP when the terminal closes).\n";
}
