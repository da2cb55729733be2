// Linux: every update of a session asked to hold sleep off takes logind's
// inhibitor from its identity request and releases it on every way out,
// before any box is shown; against python3-dbusmock's logind on a private
// system bus.
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"

#include "platform/testing/LogindMock.h"

#include <gtest/gtest.h>

namespace
{
using platform::testing::Inhibitor;
using Inhibitors = std::vector<Inhibitor>;

const Inhibitors heldByTheTests { { "sleep:idle", "engine_tests", "Updating the unit's firmware", "block" } };

bool noneHeld (const Inhibitors& held)
{
    return held.empty();
}

struct WayOutCase
{
    const char* name;
    DeviceSimulatorConfig config;
    // Set up on the update before it runs: a stop or an unplugged unit.
    std::function<void (SimulatedUpdate&)> prepare;
    Outcome outcome;
};

class SleepHeldOffDuringTheUpdate : public ::testing::TestWithParam<WayOutCase>
{
protected:
    static void SetUpTestSuite() { logind = std::make_unique<platform::testing::LogindMock>(); }
    static void TearDownTestSuite() { logind.reset(); }

    static std::unique_ptr<platform::testing::LogindMock> logind;
};

std::unique_ptr<platform::testing::LogindMock> SleepHeldOffDuringTheUpdate::logind;
} // namespace

TEST_P (SleepHeldOffDuringTheUpdate, FromTheIdentityRequestUntilTheEndingIsKnown)
{
    ASSERT_EQ (logind->problem(), "");
    SimulatedUpdate update (GetParam().config);
    update.session.holdSleepOffDuringUpdates ("engine_tests");
    if (GetParam().prepare)
        GetParam().prepare (update);

    std::vector<Inhibitors> whileWriting, asTheBoxShows;
    const auto onProgress = update.listener.onProgress;
    update.listener.onProgress = [&] (int written) {
        if (whileWriting.empty())
            whileWriting.push_back (logind->inhibitors());
        if (onProgress)
            onProgress (written);
    };
    update.listener.onBox = [&] { asTheBoxShows.push_back (logind->inhibitorsOnceTrue (noneHeld)); };

    EXPECT_EQ (update.run(), GetParam().outcome);
    EXPECT_EQ (whileWriting, std::vector<Inhibitors> { heldByTheTests });
    const auto boxes = GetParam().outcome == Outcome::cancelled ? 0u : 1u;
    EXPECT_EQ (asTheBoxShows, std::vector<Inhibitors> (boxes, Inhibitors {}));
    EXPECT_EQ (logind->inhibitorsOnceTrue (noneHeld), Inhibitors {});
}

const WayOutCase wayOutCases[] = {
    { "Completed", {}, {}, Outcome::completed },
    { "PacketRefused", injected (CommandMatch::packet (3), 255), {}, Outcome::transferError },
    { "Stopped", {},
      [] (SimulatedUpdate& update) {
          update.stopWhen = [&update] { return update.commands().size() > 8; };
      },
      Outcome::cancelled },
    { "UnitUnplugged", {},
      [] (SimulatedUpdate& update) {
          update.listener.onProgress = [&update] (int written) {
              if (written > 4096)
                  update.ports.unplug();
          };
      },
      Outcome::deviceDisconnected },
};

INSTANTIATE_TEST_SUITE_P (Update, SleepHeldOffDuringTheUpdate, ::testing::ValuesIn (wayOutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// A session not asked to hold sleep off (the tests' own) leaves logind alone.
TEST (SleepLeftAlone, UnlessTheSessionIsAskedToHoldItOff)
{
    platform::testing::LogindMock logind;
    ASSERT_EQ (logind.problem(), "");
    SimulatedUpdate update ({});
    std::optional<Inhibitors> whileWriting;
    update.listener.onProgress = [&] (int) {
        if (! whileWriting.has_value())
            whileWriting = logind.inhibitors();
    };
    EXPECT_EQ (update.run(), Outcome::completed);
    EXPECT_EQ (whileWriting, std::optional<Inhibitors> (Inhibitors {}));
}

// Sleep cannot be held off without a system bus. After a stop before the
// update, or from inside the report of that, the listener hears only that the
// update ended, and nothing is sent.
TEST (SleepNotHeldOff, NothingButTheEndIsReportedAfterAStop)
{
    const platform::testing::ScopedEnvironmentVariable noBus ("DBUS_SYSTEM_BUS_ADDRESS",
                                                              "unix:path=/nonexistent/mivo-system-bus");
    using Calls = std::vector<std::string>;
    const struct
    {
        const char* name;
        bool stopBeforeTheUpdate;
        Calls calls;
    } cases[] = {
        { "a stop before the update", true, { "updateEnded" } },
        { "a stop from inside sleepNotHeldOff", false, { "sleepNotHeldOff", "updateEnded" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimulatedUpdate update ({});
        update.session.holdSleepOffDuringUpdates ("engine_tests");
        update.stopRequested = c.stopBeforeTheUpdate;
        Calls calls;
        update.listener.onCall = [&] (const char* call) {
            calls.push_back (call);
            update.stopRequested = true;
        };

        EXPECT_EQ (update.run(), Outcome::cancelled);
        EXPECT_EQ (calls, c.calls);
        EXPECT_TRUE (update.commands().empty());
    }
}
