// Linux: sleep held off through logind, against python3-dbusmock's logind on
// a private system bus.

#include "platform/SleepInhibitor.h"
#include "platform/testing/LogindMock.h"

#include <gtest/gtest.h>

#include <memory>

using platform::testing::Inhibitor;
using platform::testing::LogindMock;

namespace
{
const std::string why = "Updating the unit's firmware";

// The whole entry as the tests compare it: what is held off (logind's colon-separated list), who,
// why and the mode. "block" holds sleep off for as long as the lock lasts, where logind's "delay"
// would only postpone it.
Inhibitor sleepBlockOf (const std::string& who)
{
    return { "sleep:idle", who, why, "block" };
}

bool noneHeld (const std::vector<Inhibitor>& held)
{
    return held.empty();
}
} // namespace

// One bus and logind for the suite: each test leaves no inhibitor behind.
class SleepHeldOffByLogind : public ::testing::Test
{
protected:
    // Runs once before the first test, so SetUp can use the pointer unchecked.
    static void SetUpTestSuite() { logind = std::make_unique<LogindMock>(); }
    static void TearDownTestSuite() { logind.reset(); }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. The list must start empty because
        // the tests compare all of it, so one leftover entry would fail them.
        ASSERT_EQ (logind->problem(), "");
        ASSERT_EQ (logind->inhibitors(), std::vector<Inhibitor> {});
    }

    static std::unique_ptr<LogindMock> logind;
};

std::unique_ptr<LogindMock> SleepHeldOffByLogind::logind;

TEST_F (SleepHeldOffByLogind, AnIdleAndSleepBlockInTheProgramsNameLastsAsLongAsTheInhibitor)
{
    {
        // The inner scope is the point: leaving it destroys the inhibitor, which is the release
        // checked below.
        const platform::SleepInhibitor inhibitor ("mivo-updater-cli", why);
        EXPECT_TRUE (inhibitor.isHeld());
        EXPECT_EQ (inhibitor.whyNotHeld(), "");
        EXPECT_EQ (logind->inhibitors(), std::vector<Inhibitor> { sleepBlockOf ("mivo-updater-cli") });
    }
    // logind ends a lock when its file descriptor is closed and sends no reply to that, so the
    // check waits for the condition instead of asking once.
    EXPECT_EQ (logind->inhibitorsOnceTrue (noneHeld), std::vector<Inhibitor> {});
}

TEST_F (SleepHeldOffByLogind, EachInhibitorHoldsAndReleasesItsOwn)
{
    auto first = std::make_unique<platform::SleepInhibitor> ("unit-1", why);
    const platform::SleepInhibitor second ("unit-2", why);
    EXPECT_EQ (logind->inhibitors(), (std::vector<Inhibitor> { sleepBlockOf ("unit-1"), sleepBlockOf ("unit-2") }));

    first.reset();
    const auto onlySecond = std::vector<Inhibitor> { sleepBlockOf ("unit-2") };
    // The predicate wants exactly the second entry, so neither a first one that lingers nor a
    // second one lost with it passes.
    EXPECT_EQ (logind->inhibitorsOnceTrue ([&] (const auto& held) { return held == onlySecond; }), onlySecond);
}

// Without a system bus, or without logind on it, nothing is held and the
// inhibitor says why; taking it costs the caller nothing more.
TEST (SleepNotHeldOff, WithoutASystemBusItSaysSo)
{
    // Set before the inhibitor is made, since its constructor is what looks for the bus.
    const platform::testing::ScopedEnvironmentVariable noBus ("DBUS_SYSTEM_BUS_ADDRESS",
                                                              "unix:path=/nonexistent/mivo-system-bus");
    const platform::SleepInhibitor inhibitor ("mivo-updater-cli", why);
    EXPECT_FALSE (inhibitor.isHeld());
    EXPECT_NE (inhibitor.whyNotHeld().find ("no system D-Bus"), std::string::npos) << inhibitor.whyNotHeld();
}

TEST (SleepNotHeldOff, WithoutLogindOnTheBusItSaysSo)
{
    const LogindMock busAlone (LogindMock::OnTheBus::nothing);
    // Shows that the bus itself came up, so that the refusal below comes from the absent logind.
    ASSERT_EQ (busAlone.problem(), "");
    const platform::SleepInhibitor inhibitor ("mivo-updater-cli", why);
    EXPECT_FALSE (inhibitor.isHeld());
    EXPECT_NE (inhibitor.whyNotHeld().find ("logind did not hold sleep off"), std::string::npos)
        << inhibitor.whyNotHeld();
    EXPECT_NE (inhibitor.whyNotHeld().find ("org.freedesktop.login1"), std::string::npos) << inhibitor.whyNotHeld();
}
