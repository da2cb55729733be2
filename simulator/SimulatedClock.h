#pragma once

#include "WaitClock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

// A clock for tests that moves only when something is due: a wait runs every
// action scheduled up to its deadline, in the order of their times (and, at
// the same time, in the order they were scheduled), moving the clock to each,
// and then jumps to the deadline. A simulated link schedules its deliveries
// here, so a whole update runs on the waiting thread, in the same order and
// at the same simulated moments however busy the machine is, and a time-out
// of 30 s takes no time at all.
//
// One thread waits; actions run on it, without the clock's lock, and may
// schedule more. Other threads may schedule too.
class SimulatedClock final : public WaitClock
{
public:
    using Action = std::function<void()>;

    SimulatedClock();

    TimePoint now() const override;
    bool waitUntil (const Condition& done, TimePoint deadline) override;
    void wake() override {} // `done` is asked after every action anyway

    // Runs `action` when a wait reaches `due` (at once in the next wait if
    // `due` has passed).
    void schedule (TimePoint due, Action action);
    // Runs every action due up to `until` and moves the clock there, as a
    // wait that nothing ends early does.
    void advanceTo (TimePoint until);
    void advanceBy (Clock::duration duration) { advanceTo (now() + duration); }

private:
    bool runNextActionDueBy (TimePoint deadline);

    mutable std::mutex mutex;
    TimePoint current;
    std::multimap<std::pair<TimePoint, std::uint64_t>, Action> due;
    std::uint64_t scheduled = 0;
};
