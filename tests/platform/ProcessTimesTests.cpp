// The processor time of the process: it grows with work done on any thread,
// in the right unit.

#include "platform/ProcessTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Work on another thread until the process has used 50 ms more: that cannot
// take less wall time than that (one thread), and must come well within a
// few seconds. A count in the wrong unit fails one way or the other.
TEST (ProcessTimes, GrowWithTheWorkOfEveryThreadInMicroseconds)
{
    using namespace std::chrono;
    constexpr auto work = milliseconds (50);
    const auto before = platform::processTimes();
    const auto started = steady_clock::now();
    microseconds used {};

    std::thread worker ([&] {
        volatile unsigned long spin = 0;
        while (steady_clock::now() - started < seconds (10))
        {
            for (int i = 0; i < 100000; ++i)
                spin = spin + 1;
            used = platform::processTimes().total() - before.total();
            if (used >= work)
                return;
        }
    });
    worker.join();
    const auto wall = duration_cast<microseconds> (steady_clock::now() - started);

    EXPECT_GE (used, work);
    // The other threads of this process are idle; a clock tick of slack.
    EXPECT_LE (used, wall + milliseconds (20));
    EXPECT_GE (platform::processTimes().user, before.user);
}
