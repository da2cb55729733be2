// mivo-updater-cli's command line: the units it names, in their order, and
// the combinations it refuses.

#include "UpdaterCliOptions.h"

#include <gtest/gtest.h>

namespace
{
// A unit as text, for comparing: "ports IN OUT" or "program ARG...".
std::vector<std::string> describeUnits (const UpdaterCliOptions& options)
{
    std::vector<std::string> units;
    for (const auto& unit : options.units)
    {
        // A unit of ports has no device command, so the loop below adds nothing to its text.
        // Arguments are joined by single spaces, which keeps them apart only as long as no
        // argument in the table contains a space.
        auto text = unit.isProgram() ? std::string ("program")
                                     : "ports " + unit.inputPort.toStdString() + " " + unit.outputPort.toStdString();
        for (const auto& argument : unit.deviceCommand)
            text += " " + argument;
        units.push_back (text);
    }
    return units;
}
} // namespace

TEST (UpdaterCliOptions, EachPairOfPortsAndEachDeviceProgramIsOneUnit)
{
    using Units = std::vector<std::string>;
    // A --device-cmd takes everything up to the next --device-cmd or the end, even words that look
    // like the updater's own options: "--in x" after a program belongs to that program. The
    // updater's options and ports therefore stand before the first one. Inputs and outputs are
    // paired by their order, so a, b with x, y gives a x and b y, and their counts must match.
    // Repeats are looked for among inputs and among outputs separately, which is why "x" may serve
    // as both.
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        // Left empty in the rows that expect a problem, because the units are compared only after
        // a successful parse.
        Units units;
        const char* problem;
    } cases[] = {
        { "one pair of ports", { "--in", "0", "--out", "1" }, { "ports 0 1" }, "" },
        { "one program takes every argument after it", { "--device-cmd", "sim", "--stdio", "--in", "x" },
          { "program sim --stdio --in x" }, "" },
        { "the n-th --in goes with the n-th --out", { "--in", "a", "--in", "b", "--out", "x", "--out", "y" },
          { "ports a x", "ports b y" }, "" },
        { "a program's arguments run up to the next --device-cmd",
          { "--device-cmd", "sim", "--stdio", "--log", "--device-cmd", "sim", "--baud", "31250" },
          { "program sim --stdio --log", "program sim --baud 31250" }, "" },
        { "ports and programs mixed, the ports first",
          { "--identify", "--in", "a", "--out", "x", "--device-cmd", "sim", "--device-cmd", "other" },
          { "ports a x", "program sim", "program other" }, "" },
        { "more --in than --out", { "--in", "a", "--in", "b", "--out", "x" }, {},
          "--in and --out go together: 2 --in and 1 --out" },
        { "an --out without its --in beside a program", { "--out", "x", "--device-cmd", "sim" }, {},
          "--in and --out go together: 0 --in and 1 --out" },
        { "the same input port twice", { "--in", "a", "--out", "x", "--in", "a", "--out", "y" }, {},
          "the MIDI input port \"a\" is named for more than one unit" },
        { "the same output port twice", { "--in", "a", "--out", "x", "--in", "b", "--out", "x" }, {},
          "the MIDI output port \"x\" is named for more than one unit" },
        { "one port for input and output is no repeat", { "--in", "x", "--out", "x" }, { "ports x x" }, "" },
        { "a --device-cmd without its program", { "--device-cmd", "sim", "--device-cmd" }, {},
          "--device-cmd needs a program" },
        { "an empty program between two", { "--device-cmd", "--device-cmd", "sim" }, {}, "--device-cmd needs a program" },
        { "units with --list", { "--list", "--device-cmd", "sim" }, {},
          "--list, --history, --help, --version and the units to update (--in/--out, --device-cmd) exclude each other" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh options for each row, so that units from one command line cannot appear in the
        // next.
        UpdaterCliOptions options;
        // An empty text means that the arguments were accepted.
        const auto problem = parseUpdaterCliOptions (c.arguments, options);
        EXPECT_EQ (problem.toStdString(), c.problem);
        if (problem.isEmpty())
        {
            // This holds for the row with --identify as well: identifying is a flag beside the
            // update mode, not a mode of its own.
            EXPECT_EQ (options.mode, UpdaterCliOptions::Mode::update);
            EXPECT_EQ (describeUnits (options), c.units);
        }
    }
}
