#include "WaitClock.h"

#include <algorithm>
#include <thread>

namespace
{
// How long a wait yields, rather than sleeps, before it blocks. A reply from
// an in-process device takes tens of microseconds; a thread that sleeps for
// it must be woken, which costs more than that where wake-ups are slow (about
// 0.13 ms an exchange under Wine). A slower link costs this much processor
// time a wait.
constexpr auto yieldFirst = std::chrono::microseconds (200);
// The longest a wait sleeps before it asks `done` again.
constexpr auto tick = std::chrono::milliseconds (1);
} // namespace

bool WaitClock::askUntil (const Condition& done, TimePoint deadline, const std::function<void (TimePoint)>& sleep)
{
    for (;;)
    {
        if (done())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        sleep (now);
    }
}

// `done` is never asked with the mutex held: it may take locks of its own
// that whoever wakes us holds while calling wake().
bool SteadyWaitClock::waitUntil (const Condition& done, TimePoint deadline)
{
    const auto yieldUntil = std::min (deadline, Clock::now() + yieldFirst);
    while (Clock::now() < yieldUntil)
    {
        if (done())
            return true;
        std::this_thread::yield();
    }

    return askUntil (done, deadline, [this, deadline] (TimePoint now) {
        std::unique_lock<std::mutex> guard (mutex);
        wakeUp.wait_until (guard, std::min (deadline, now + tick), [this] { return woken; });
        woken = false;
    });
}

void SteadyWaitClock::wake()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        woken = true;
    }
    wakeUp.notify_all();
}
