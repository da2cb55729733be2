// Starting a program in a process group of its own, and ending that group.

#include "ProgramRun.h"
#include "SpawnedProcess.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace
{
constexpr int graceMs = 100;

using Members = std::vector<int>;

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

bool waitForMembers (int group, size_t count)
{
    return waitFor ([&] { return runningMembersOfGroup (group).size() >= count; });
}

// Until the program itself (the group's leader) has ended.
bool waitUntilEnded (int group)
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
        { "the program ignores its input", "exec sleep 300", 1, false, 128 + SIGTERM },
        { "the program ignores its input and SIGTERM", "trap '' TERM; exec sleep 300", 1, false, 128 + SIGKILL },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        SpawnedProcess program;
        ASSERT_TRUE (program.start ({ "sh", "-c", testCase.script }, { true, false, false }));
        const int group = program.getPid();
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

TEST (SpawnedProcess, SaysWhyAProgramCouldNotBeStarted)
{
    // No execute permission, which stops root too.
    const juce::TemporaryFile notAProgram;
    ASSERT_TRUE (notAProgram.getFile().replaceWithText ("#!/bin/sh\n"));
    ASSERT_EQ (::chmod (notAProgram.getFile().getFullPathName().toRawUTF8(), 0644), 0);

    const struct
    {
        std::string program;
        const char* reason;
    } cases[] = {
        { "/nonexistent/program", "No such file or directory" },
        { "mivo-no-such-program-anywhere", "No such file or directory" },
        { notAProgram.getFile().getFullPathName().toStdString(), "Permission denied" },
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
