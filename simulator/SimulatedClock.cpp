/*
 * Keeps a simulated time and a list of actions sorted by due time. waitUntil() alternates between
 * asking its condition and running the next due action, and jumps to the deadline once nothing is
 * left due by then. The mutex guards the time, the list and the counter.
 */
#include "SimulatedClock.h"

#include <algorithm>

// Starts where the steady clock stands, so that deadlines handed to parts
// that read the real clock (a bounded send) are not long past.
SimulatedClock::SimulatedClock() : current (Clock::now()) {}

WaitClock::TimePoint SimulatedClock::now() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return current;
}

bool SimulatedClock::waitUntil (const Condition& done, TimePoint deadline)
{
    for (;;)
    {
        if (done())
            return true;
        if (! runNextActionDueBy (deadline))
            break;
    }
    {
        const std::lock_guard<std::mutex> guard (mutex);
        current = std::max (current, deadline);
    }
    return done();
}

void SimulatedClock::schedule (TimePoint dueAt, Action action)
{
    const std::lock_guard<std::mutex> guard (mutex);
    // The running number keeps actions with equal times in scheduling order.
    due.emplace (std::make_pair (dueAt, scheduled++), std::move (action));
}

void SimulatedClock::advanceTo (TimePoint until)
{
    waitUntil ([] { return false; }, until);
}

bool SimulatedClock::runNextActionDueBy (TimePoint deadline)
{
    Action action;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (due.empty() || due.begin()->first.first > deadline)
            return false;
        // An overdue action must not turn the clock back.
        current = std::max (current, due.begin()->first.first);
        action = std::move (due.begin()->second);
        due.erase (due.begin());
    }
    // Run unlocked, because the action may call schedule() or now(), which lock the same mutex.
    action();
    return true;
}
