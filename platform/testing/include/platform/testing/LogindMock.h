#pragma once

// Linux only: a private system bus with python3-dbusmock's logind on it, for
// the tests of holding sleep off. Needs dbus-daemon and Debian's
// python3-dbusmock (scripts/setup-debian.sh installs both).

#include "platform/ChildProcess.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing
{
// Sets an environment variable of this process (std::nullopt: removes it)
// for the object's life, then gives it back its old value. Programs started
// meanwhile inherit it.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    void set (const std::optional<std::string>& value);

    const std::string name;
    std::optional<std::string> previous;
};

// One inhibitor lock as logind lists it.
struct Inhibitor
{
    std::string what, who, why, mode;

    bool operator== (const Inhibitor& other) const
    {
        return what == other.what && who == other.who && why == other.why && mode == other.mode;
    }
};

// The bus and its logind run while the object lives, and this process's
// DBUS_SYSTEM_BUS_ADDRESS names the bus meanwhile: the system bus of
// everything the process does and starts.
class LogindMock
{
public:
    enum class OnTheBus
    {
        logind,
        nothing // a bus without logind, as in a container
    };

    explicit LogindMock (OnTheBus service = OnTheBus::logind);
    ~LogindMock();

    LogindMock (const LogindMock&) = delete;
    LogindMock& operator= (const LogindMock&) = delete;

    // Empty when the bus runs; otherwise why it does not.
    const std::string& problem() const { return startProblem; }

    // The inhibitors logind holds now.
    std::vector<Inhibitor> inhibitors();
    // Asks again until `holds` is true of the inhibitors (logind drops one
    // when it sees its descriptor closed, a moment after the close) or until
    // `limit` has passed; the inhibitors last seen.
    std::vector<Inhibitor> inhibitorsOnceTrue (const std::function<bool (const std::vector<Inhibitor>&)>& holds,
                                               std::chrono::milliseconds limit = std::chrono::seconds (10));

private:
    std::optional<std::string> readLine();

    SpawnedProcess helper;
    std::string pending;
    std::string startProblem;
    std::optional<ScopedEnvironmentVariable> busAddress;
};
} // namespace platform::testing
