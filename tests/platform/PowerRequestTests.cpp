// Windows: sleep held off through a power request, or the thread's execution
// state where there is none, against a fake of the system's calls.

#include "platform/SleepInhibitor.h"
#include "platform/WindowsPowerRequests.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
// Records every call in words and answers as told.
struct FakePowerSystem
{
    // The defaults describe a system where every call succeeds; each case changes only the answers
    // it is about.
    bool hasPowerRequests = true;
    bool createFails = false;
    bool setFails = false;
    bool executionStateRefused = false;

    std::vector<std::string> calls;
    // Only its address serves as the handle; the number is never read.
    int requestHandle = 0x77; // what the fake's request is known by

    // The lambdas keep `this`, so the table belongs to this very object: a copy of the fake needs
    // a table of its own, and the fake must outlive the table's use.
    platform::windows::PowerRequestCalls table()
    {
        platform::windows::PowerRequestCalls fake;
        // Only the creating call is left out; the others stay, so a stray use of them would still
        // be recorded.
        if (hasPowerRequests)
            fake.createRequest = [this] (const std::wstring& reason) -> void* {
                // Narrows character by character, which is enough for the ASCII reasons used here.
                // The call is recorded before it is answered, so refused attempts show up too.
                calls.push_back ("create " + std::string (reason.begin(), reason.end()));
                return createFails ? nullptr : &requestHandle;
            };
        fake.setSystemRequired = [this] (void* request) {
            calls.push_back (nameOf (request) + " set");
            return ! setFails;
        };
        fake.clearSystemRequired = [this] (void* request) {
            calls.push_back (nameOf (request) + " cleared");
            return true;
        };
        fake.closeRequest = [this] (void* request) { calls.push_back (nameOf (request) + " closed"); };
        fake.requireSystem = [this] (bool required) {
            calls.push_back (required ? "system required" : "system no longer required");
            return ! executionStateRefused;
        };
        fake.lastError = [] { return std::string ("refused by the fake"); };
        return fake;
    }

    std::string nameOf (void* request) const
    {
        // Any other pointer gets a name that no expected list contains, so a wrong handle fails
        // the comparison.
        return request == &requestHandle ? "request" : "unknown request";
    }
};

// The fake's calls replace the system's while it lives.
class FakeInUse
{
public:
    // Keeps the table that was in use for the destructor to put back. Only a pointer is handed
    // over, so `calls` must outlive this object.
    explicit FakeInUse (const platform::windows::PowerRequestCalls& calls)
        : previous (platform::windows::usePowerRequestCalls (&calls))
    {
    }
    ~FakeInUse() { platform::windows::usePowerRequestCalls (previous); }

private:
    const platform::windows::PowerRequestCalls* const previous;
};

struct PowerCase
{
    const char* name;
    FakePowerSystem system;
    // The calls expected from the constructor and from the destructor, each in exact order.
    std::vector<std::string> whileHeld, after;
    bool held;
};

class HoldingSleepOffOnWindows : public ::testing::TestWithParam<PowerCase>
{
};
} // namespace

TEST_P (HoldingSleepOffOnWindows, EveryCallMadeIsUndoneWhenTheInhibitorGoes)
{
    // A copy, because the parameter is const and the fake records into itself; the table is made
    // from the copy, not from the parameter.
    auto system = GetParam().system;
    const auto calls = system.table();
    const FakeInUse fake (calls);
    {
        const platform::SleepInhibitor inhibitor ("mivo-updater-cli", "Updating the unit's firmware");
        EXPECT_EQ (system.calls, GetParam().whileHeld);
        EXPECT_EQ (inhibitor.isHeld(), GetParam().held);
        EXPECT_EQ (inhibitor.whyNotHeld().empty(), GetParam().held) << inhibitor.whyNotHeld();
        // Forgets the constructor's calls, so that only the destructor's are compared below.
        system.calls.clear();
    }
    EXPECT_EQ (system.calls, GetParam().after);
}

FakePowerSystem withoutPowerRequests()
{
    FakePowerSystem system;
    system.hasPowerRequests = false;
    return system;
}

FakePowerSystem refusingPowerRequests()
{
    // Creating still succeeds, so there is a handle to dispose of: it is closed but not cleared,
    // as it was never set, and the execution state takes over.
    FakePowerSystem system;
    system.setFails = true;
    return system;
}

FakePowerSystem refusingEverything()
{
    // Power requests still exist here, so creating one is tried first; with no handle returned,
    // nothing is set or closed, and the refused execution state leaves nothing to undo.
    FakePowerSystem system;
    system.createFails = true;
    system.executionStateRefused = true;
    return system;
}

const PowerCase powerCases[] = {
    { "PowerRequest", {},
      { "create Updating the unit's firmware", "request set" },
      { "request cleared", "request closed" }, true },
    { "NoPowerRequestsOnTheSystem", withoutPowerRequests(),
      { "system required" },
      { "system no longer required" }, true },
    { "PowerRequestRefused", refusingPowerRequests(),
      { "create Updating the unit's firmware", "request set", "request closed", "system required" },
      { "system no longer required" }, true },
    { "NothingHeld", refusingEverything(),
      { "create Updating the unit's firmware", "system required" },
      {}, false },
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P (Fake, HoldingSleepOffOnWindows, ::testing::ValuesIn (powerCases),
                          [] (const auto& info) { return std::string (info.param.name); });
