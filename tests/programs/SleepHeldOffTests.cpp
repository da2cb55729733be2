// Linux: mivo-updater-cli holds the computer's sleep off through logind, one
// inhibitor for each unit of a run, against python3-dbusmock's logind on a
// private system bus; without a bus, or without logind, the update runs as
// before and --verbose says why.
#include "ProgramRun.h"

#include "platform/testing/LogindMock.h"

#include <gtest/gtest.h>

namespace
{
using platform::testing::Inhibitor;
using platform::testing::LogindMock;

const std::string cli = MIVO_UPDATER_CLI;
const std::string sim = MIVO_DEVICE_SIM;
const Inhibitor heldByTheUpdater { "sleep:idle", "mivo-updater-cli", "Updating the unit's firmware", "block" };
} // namespace

// Two units whose identity requests stay unanswered: each holds its own
// inhibitor while it waits, and Ctrl-C ends both.
TEST (UpdaterCliSleep, EachUnitHoldsItsOwnInhibitorUntilCtrlC)
{
    LogindMock logind;
    ASSERT_EQ (logind.problem(), "");
    const std::vector<Inhibitor> bothUnits (2, heldByTheUpdater);

    std::vector<Inhibitor> heldAtTheSignal;
    const auto bothHeld = [&] {
        heldAtTheSignal = logind.inhibitors();
        return heldAtTheSignal == bothUnits;
    };
    const auto result = runProgram ({ cli, "--device-cmd", sim, "--stdio", "--silent", "identity", //
                                      "--device-cmd", sim, "--stdio", "--silent", "identity" },
                                    { platform::testing::Signal::interrupt, "", bothHeld });

    EXPECT_EQ (result.exitCode, 130) << result.err;
    EXPECT_EQ (heldAtTheSignal, bothUnits);
    EXPECT_EQ (logind.inhibitorsOnceTrue ([] (const auto& held) { return held.empty(); }), std::vector<Inhibitor> {});
}

TEST (UpdaterCliSleep, WithoutABusOrLogindTheUpdateRunsAndVerboseSaysWhy)
{
    LogindMock busWithoutLogind (LogindMock::OnTheBus::nothing);
    ASSERT_EQ (busWithoutLogind.problem(), "");
    const struct
    {
        const char* name;
        std::optional<std::string> busAddress; // std::nullopt: the one without logind
        const char* why;
    } cases[] = {
        { "no system bus", "unix:path=/nonexistent/mivo-system-bus",
          "sleep is not held off during this update: no system D-Bus to ask logind on (" },
        { "no logind on the bus", std::nullopt,
          "sleep is not held off during this update: logind did not hold sleep off (" },
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        std::optional<platform::testing::ScopedEnvironmentVariable> address;
        if (testCase.busAddress.has_value())
            address.emplace ("DBUS_SYSTEM_BUS_ADDRESS", testCase.busAddress);

        const auto result = runProgram ({ cli, "--verbose", "--device-cmd", sim, "--stdio" });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.out, "Firmware update completed!\n");
        const auto lines = result.diagnosticLines();
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.front().rfind (testCase.why, 0), 0u) << lines.front();
    }
}
