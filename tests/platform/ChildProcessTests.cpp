// Starting a program with pipes to it, and ending it with all it started
// (POSIX: its process group; Windows: its Job object).

#include "platform/ChildProcess.h"
#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
using platform::SpawnedProcess;
constexpr int graceMs = 100;

// Polls until `condition` holds; false after 10 s (a safety net, not a timing check).
bool waitFor (const std::function<bool()>& condition)
{
    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

// The next line the program writes; `pending` keeps what came after it.
std::string receiveLine (platform::InputStream& stream, std::string& pending)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    char buffer[256];
    while (pending.find ('\n') == std::string::npos)
    {
        const auto got = stream.read (buffer, sizeof (buffer), limit);
        pending.append (buffer, got.bytes);
        if (got.status != platform::StreamStatus::complete)
            break;
    }
    const auto line = pending.substr (0, pending.find ('\n'));
    pending.erase (0, line.size() + 1);
    return line;
}
} // namespace

// The same on every system, with a program of the tests' own: what goes
// through the pipes, the exit status, and nothing left running afterwards.
TEST (SpawnedProcess, PipesCarryBytesAndFinishEndsWhatTheProgramStarted)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        bool copies;       // echoes its input
        bool leavesChild;  // prints the ID of a copy it leaves running
        int exitStatus;    // -1: ended by finish(), whatever the system reports
    } cases[] = {
        { "ends on end of input", { MIVO_TEST_CHILD, "copy", "0" }, true, false, 0 },
        { "ends with a status of its own", { MIVO_TEST_CHILD, "copy", "3" }, true, false, 3 },
        { "ignores its input", { MIVO_TEST_CHILD, "ignore-input" }, false, false, -1 },
        { "leaves a child behind", { MIVO_TEST_CHILD, "leave-child" }, true, true, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        SpawnedProcess program;
        ASSERT_TRUE (program.start (testCase.arguments, {})) << program.describeStartError();
        const long id = program.processId();

        std::string pending;

        long child = -1;
        if (testCase.leavesChild)
        {
            child = std::stol (receiveLine (program.output(), pending));
            ASSERT_TRUE (platform::testing::isRunning (child));
        }
        if (testCase.copies)
        {
            const std::string line = "bytes through the pipes\n";
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            ASSERT_EQ (program.input().write (line.data(), line.size(), limit).status, platform::StreamStatus::complete);
            EXPECT_EQ (receiveLine (program.output(), pending), "bytes through the pipes");
        }

        // The grace period is short so that the signals come soon; a program
        // that ends by itself is given the time it needs first.
        program.closeInput();
        if (testCase.exitStatus >= 0)
        {
            ASSERT_TRUE (waitFor ([&] { return ! platform::testing::isRunning (id); }));
        }
        const int status = program.finish (graceMs);
        if (testCase.exitStatus >= 0)
        {
            EXPECT_EQ (status, testCase.exitStatus);
        }
        EXPECT_FALSE (platform::testing::isRunning (id));
        if (child > 0)
        {
            EXPECT_TRUE (waitFor ([&] { return ! platform::testing::isRunning (child); })) << "the child was left running";
        }
    }
}

// Every argument arrives as it was given: spaces, quotes, backslashes, an
// empty one, and UTF-8 beyond ASCII (on Windows through the wide command line).
TEST (SpawnedProcess, ArgumentsArriveUnchanged)
{
    const std::vector<std::string> arguments { "plain", "two words", "", "a \"quote\"", "back\\slash\\",
                                               "C:\\dir with space\\", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93" };
    std::vector<std::string> commandLine { MIVO_TEST_CHILD, "arguments" };
    commandLine.insert (commandLine.end(), arguments.begin(), arguments.end());

    SpawnedProcess program;
    ASSERT_TRUE (program.start (commandLine, { false, true, false })) << program.describeStartError();
    std::string pending;
    std::vector<std::string> received;
    for (size_t i = 0; i < arguments.size(); ++i)
        received.push_back (receiveLine (program.output(), pending));
    EXPECT_EQ (received, arguments);
    EXPECT_EQ (program.finish (graceMs), 0);
}

#if ! defined(_WIN32)
namespace
{
using platform::testing::exitStatusAfter;
using platform::testing::runningMembersOfGroup;
using platform::testing::Signal;

using Members = std::vector<long>;

bool waitForMembers (long group, size_t count)
{
    return waitFor ([&] { return runningMembersOfGroup (group).size() >= count; });
}

// A file in the temp folder, removed when the test ends.
struct ScratchFile
{
    explicit ScratchFile (const std::string& contents)
        : path (std::filesystem::temp_directory_path()
                / ("mivo-platform-" + std::to_string (platform::testing::currentProcessId())))
    {
        std::ofstream (path) << contents;
    }

    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove (path, ignored);
    }

    const std::filesystem::path path;
};

// Until the program itself (the group's leader) has ended.
bool waitUntilEnded (long group)
{
    return waitFor ([&] {
        const auto members = runningMembersOfGroup (group);
        return std::find (members.begin(), members.end(), group) == members.end();
    });
}
} // namespace

// Whatever the program leaves running in its group is ended with it: after a
// normal end (its input closed), and when it must be terminated or killed.
TEST (SpawnedProcess, FinishEndsTheWholeProcessGroup)
{
    const struct
    {
        const char* name;
        const char* script;
        size_t members;   // running once the script has set up
        bool endsOnInput; // the program itself ends once its input is closed
        int exitStatus;
    } cases[] = {
        { "ends on end of input", "exec cat >/dev/null", 1, true, 0 },
        { "ends on end of input with a status of its own", "cat >/dev/null; exit 3", 2, true, 3 },
        { "a child ignores the closed input", "sleep 300 & cat >/dev/null", 3, true, 0 },
        { "a child ignores the closed input and SIGTERM", "trap '' TERM; sleep 300 & trap - TERM; cat >/dev/null", 3,
          true, 0 },
        { "the program ignores its input", "exec sleep 300", 1, false, exitStatusAfter (Signal::terminate) },
        { "the program ignores its input and SIGTERM", "trap '' TERM; exec sleep 300", 1, false,
          exitStatusAfter (Signal::kill) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        SpawnedProcess program;
        ASSERT_TRUE (program.start ({ "sh", "-c", testCase.script }, { true, false, false }));
        const long group = program.processId();
        ASSERT_TRUE (waitForMembers (group, testCase.members));

        // The grace period is short so that the signals come soon; a program
        // that ends by itself is given the time it needs first.
        program.closeInput();
        if (testCase.endsOnInput)
        {
            ASSERT_TRUE (waitUntilEnded (group));
        }

        EXPECT_EQ (program.finish (graceMs), testCase.exitStatus);
        EXPECT_EQ (runningMembersOfGroup (group), Members {});
    }
}

// The system's own words, as POSIX's strerror gives them.
TEST (SpawnedProcess, SaysWhyAProgramCouldNotBeStarted)
{
    // No execute permission, which stops root too.
    const ScratchFile notAProgram ("#!/bin/sh\n");
    namespace fs = std::filesystem;
    fs::permissions (notAProgram.path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                           | fs::perms::others_read);

    const struct
    {
        std::string program;
        const char* reason;
    } cases[] = {
        { "/nonexistent/program", "No such file or directory" },
        { "mivo-no-such-program-anywhere", "No such file or directory" },
        { notAProgram.path.string(), "Permission denied" },
        { "/tmp", "Is a directory" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.program);
        SpawnedProcess program;
        ASSERT_FALSE (program.start ({ testCase.program }, {}));
        EXPECT_EQ (program.describeStartError(), testCase.reason);
    }
}
#endif

TEST (SpawnedProcess, AProgramThatIsNotThereIsNotStartedAndTheReasonIsGiven)
{
    SpawnedProcess program;
    EXPECT_FALSE (program.start ({ "mivo-no-such-program-anywhere" }, {}));
    EXPECT_EQ (program.processId(), -1);
    EXPECT_NE (program.describeStartError(), "");
    EXPECT_EQ (program.finish (graceMs), -1);
}
