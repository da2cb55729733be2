// The product's clock: a wait ends when its condition holds, woken or not,
// and at its deadline otherwise.
#include "WaitClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace
{
TEST (SteadyWaitClock, ReturnsAtOnceWhenTheConditionAlreadyHoldsAndFalseAtTheDeadline)
{
    SteadyWaitClock clock;
    EXPECT_TRUE (clock.waitUntil ([] { return true; }, clock.now() + 1h));

    const auto deadline = clock.now() + 5ms;
    EXPECT_FALSE (clock.waitUntil ([] { return false; }, deadline));
    EXPECT_GE (clock.now(), deadline);
}

// The deadlines are far: only a wait that misses the change runs into one.
TEST (SteadyWaitClock, SeesAChangeFromAnotherThreadWithOrWithoutAWake)
{
    for (const bool woken : { true, false })
    {
        SCOPED_TRACE (woken ? "woken" : "a flag nobody wakes for, such as a stop request");
        SteadyWaitClock clock;
        std::atomic<bool> done { false };
        std::atomic<int> asked { 0 };
        std::thread other ([&] {
            while (asked.load() < 2) // the wait has begun
                std::this_thread::yield();
            done = true;
            if (woken)
                clock.wake();
        });
        EXPECT_TRUE (clock.waitUntil ([&] { ++asked; return done.load(); }, clock.now() + 60s));
        other.join();
    }
}
} // namespace
