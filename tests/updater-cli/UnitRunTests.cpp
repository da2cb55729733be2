// The run of several units: their labels, the run's exit status, and a port
// that two units would share, refused before anything is opened.

#include "UnitRun.h"

#include "FakeMidiPorts.h"

#include <gtest/gtest.h>

// The number in a label is the unit's place among all units, counted from 1, not a count per name:
// a, b, a, b becomes a#1, b#2, a#3, b#4.
TEST (UnitRun, LabelsOfSeveralUnitsAreMadeUniqueByTheUnitsNumbers)
{
    // The last rows need more than one pass. In the chain, the two units named s become s#2 and
    // s#3; the first unit's own name s#2 now clashes and becomes s#2#1; that clashes with the
    // fourth unit's name, which becomes s#2#1#4. A single check for repeated names would leave two
    // equal labels.
    const struct
    {
        const char* name;
        Strings names;
        Strings labels;
    } cases[] = {
        { "one unit keeps its name", { "mivo-device-sim" }, { "mivo-device-sim" } },
        { "different names stay as they are", { "MIVO 1", "mivo-device-sim" }, { "MIVO 1", "mivo-device-sim" } },
        { "every unit of a repeated name gets its number",
          { "mivo-device-sim", "MIVO 1", "mivo-device-sim", "mivo-device-sim" },
          { "mivo-device-sim#1", "MIVO 1", "mivo-device-sim#3", "mivo-device-sim#4" } },
        { "two repeated names", { "a", "b", "a", "b" }, { "a#1", "b#2", "a#3", "b#4" } },
        { "a name like the label another unit gets", { "sim#2", "sim", "sim" }, { "sim#2#1", "sim#2", "sim#3" } },
        { "a name like the label of a later unit", { "sim", "sim", "sim#1" }, { "sim#1", "sim#2", "sim#1#3" } },
        { "a chain of names like numbered labels", { "s#2", "s", "s", "s#2#1" },
          { "s#2#1", "s#2", "s#3", "s#2#1#4" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (uniqueLabels (c.names), c.labels);
    }
}

TEST (UnitRun, TheRunSucceedsOnlyWhenEveryUnitDidAndOtherwiseEndsWithTheHighestStatus)
{
    // Each outcome has a status of its own and the run takes the largest, so the order of the
    // units does not matter. In the row with a time-out, a program not started and a completed
    // unit, 1, 4 and 0 give 4. Identifying a supported device counts as success, as completing an
    // update does.
    const struct
    {
        const char* name;
        std::vector<Outcome> outcomes;
        int status;
    } cases[] = {
        { "one unit updated", { Outcome::completed }, 0 },
        { "every unit updated", { Outcome::completed, Outcome::completed, Outcome::completed }, 0 },
        { "every unit identified", { Outcome::supportedDevice, Outcome::supportedDevice }, 0 },
        { "one device failed", { Outcome::completed, Outcome::transferError, Outcome::completed }, 1 },
        { "one unit went away", { Outcome::deviceDisconnected, Outcome::completed }, 1 },
        { "a program not started beats a device failure",
          { Outcome::packetTimedOut, Outcome::deviceProgramFailed, Outcome::completed }, 4 },
        { "a port not opened", { Outcome::completed, Outcome::outputPortFailed }, 4 },
        { "a cancelled unit beats everything else",
          { Outcome::inputPortFailed, Outcome::cancelled, Outcome::illegalDevice, Outcome::completed }, 130 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (exitStatusOfRun (c.outcomes), c.status);
    }
}

// Two units may name one port differently: by its index from --list and by
// its name. The run ends with a usage-style status before any port is opened.
TEST (UnitRun, APortThatTwoUnitsWouldOpenIsRefusedBeforeAnythingIsOpened)
{
    // An empty device command makes a unit of ports; the program unit below leaves both port names
    // empty instead, and must not be taken for a clash.
    const auto ports = [] (const char* input, const char* output) { return UnitAddress { input, output, {} }; };
    const UnitAddress program { {}, {}, { "mivo-device-sim", "--stdio" } };
    // Each clash shows only after names and indexes are resolved against the system's lists, since
    // the texts differ. In the first row "0" and "Port A" are one input while the outputs 0 and 1
    // differ. In the third, the last unit shares its input with the unit before it and its output
    // with the first.
    const struct
    {
        const char* name;
        std::vector<UnitAddress> units;
    } cases[] = {
        { "one input by index and by name", { ports ("0", "0"), ports ("Port A", "1") } },
        { "one output by name and by index", { ports ("0", "Port B"), ports ("1", "1") } },
        { "among other units", { ports ("0", "0"), program, ports ("1", "1"), ports ("Port B", "0") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fake for each row, so that the log checked below holds nothing from an earlier
        // row.
        FakeMidiPorts system;
        system.setInputs ({ "A", "B" });
        system.setOutputs ({ "A", "B" });
        UpdaterCliOptions options;
        options.mode = UpdaterCliOptions::Mode::update;
        options.identifyOnly = true;
        options.units = c.units;

        const auto status = runUnits ({ options, { system, nullptr, nullptr, false, nullptr, nullptr }, stdout });
        EXPECT_EQ (status, exitStatusOf (Outcome::portNamedTwice));
        // The status alone would not show when the refusal came; the empty log does.
        EXPECT_EQ (system.getLog(), Strings {});
    }
}
