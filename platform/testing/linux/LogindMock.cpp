/*
 * Runs a helper script under python3 and talks to it in lines of text over its standard input and
 * output. The constructor starts it and puts the first line it answers, the bus address, into the
 * environment. After that inhibitors() writes a request and reads back a count and that many
 * tab-separated lines. Both read through readLine(), which keeps surplus bytes in `pending`, so an
 * answer must be read to its end before the next request.
 */
#include "platform/testing/LogindMock.h"

#include <cstdlib>
#include <thread>

namespace platform::testing
{
namespace
{
// Starting python, the bus and dbusmock takes a second or two on a busy machine.
constexpr auto answerLimit = std::chrono::seconds (60);
constexpr auto askAgainAfter = std::chrono::milliseconds (20);
constexpr int helperGraceMs = 5000;

// Gives one field more than there are tabs: "a\tb" gives two, and an empty line gives one empty
// field.
std::vector<std::string> fields (const std::string& line)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (auto tab = line.find ('\t'); tab != std::string::npos; tab = line.find ('\t', start))
    {
        result.push_back (line.substr (start, tab - start));
        start = tab + 1;
    }
    result.push_back (line.substr (start));
    return result;
}
} // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable (std::string variable, const std::optional<std::string>& value)
    : name (std::move (variable))
{
    // Copied before set() changes the variable, as getenv's pointer may not outlive that.
    // `previous` stays empty for a variable that was not set, so the destructor removes it again.
    if (const char* old = std::getenv (name.c_str()))
        previous = old;
    set (value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    set (previous);
}

void ScopedEnvironmentVariable::set (const std::optional<std::string>& value)
{
    if (value.has_value())
        ::setenv (name.c_str(), value->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

//==============================================================================
LogindMock::LogindMock (OnTheBus service)
{
    std::vector<std::string> command { "/usr/bin/python3", MIVO_LOGIND_MOCK };
    if (service == OnTheBus::nothing)
        command.push_back ("--no-logind");
    if (! helper.start (command, {}))
    {
        startProblem = "cannot start " MIVO_LOGIND_MOCK ": " + helper.describeStartError();
        return;
    }

    const auto address = readLine();
    // Searching back from position 0 tests only the start of the line.
    if (! address.has_value() || address->rfind ("unix:", 0) != 0)
    {
        startProblem = "the private system bus did not start: " + address.value_or ("no answer");
        return;
    }
    busAddress.emplace ("DBUS_SYSTEM_BUS_ADDRESS", *address);
}

LogindMock::~LogindMock()
{
    // The variable stops naming the bus before the helper that runs it is ended.
    busAddress.reset();
    helper.finish (helperGraceMs);
}

std::optional<std::string> LogindMock::readLine()
{
    const auto deadline = Deadline::clock::now() + answerLimit;
    for (;;)
    {
        // Looks in `pending` before reading, since one read can bring several lines and the next
        // might then never come.
        if (const auto end = pending.find ('\n'); end != std::string::npos)
        {
            auto line = pending.substr (0, end);
            pending.erase (0, end + 1);
            return line;
        }
        char buffer[1024];
        const auto got = helper.output().read (buffer, sizeof (buffer), deadline);
        if (got.status != StreamStatus::complete)
            return std::nullopt;
        pending.append (buffer, got.bytes);
    }
}

std::vector<Inhibitor> LogindMock::inhibitors()
{
    const std::string request = "inhibitors\n";
    helper.input().write (request.data(), request.size(), Deadline::clock::now() + answerLimit);

    std::vector<Inhibitor> held;
    const auto count = readLine();
    // No answer, or one that is not a number, counts as no inhibitors.
    const int expected = count.has_value() ? std::atoi (count->c_str()) : 0;
    for (int i = 0; i < expected; ++i)
    {
        const auto line = readLine();
        // A missing line becomes one empty field, which the check for four drops.
        const auto parts = fields (line.value_or (""));
        if (parts.size() == 4)
            held.push_back ({ parts[0], parts[1], parts[2], parts[3] });
    }
    return held;
}

std::vector<Inhibitor> LogindMock::inhibitorsOnceTrue (
    const std::function<bool (const std::vector<Inhibitor>&)>& holds, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto held = inhibitors();
    // The list is fetched at least once, even with a limit of zero.
    while (! holds (held) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (askAgainAfter);
        held = inhibitors();
    }
    return held;
}
} // namespace platform::testing
