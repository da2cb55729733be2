#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The engine's one door to time: what time it is, and "wait until this is
// done or until a deadline". The product waits on the steady clock; the tests
// use a simulated clock that moves only when the simulated link moves it, so
// an answer "5 ms after its message" comes exactly then, however busy the
// machine is; a browser build waits without blocking its only thread.
class WaitClock
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Condition = std::function<bool()>;

    virtual ~WaitClock() = default;

    virtual TimePoint now() const = 0;
    // Returns true as soon as `done` does, false once `deadline` has passed
    // without it. `done` is asked again after every wake() and at least once
    // a millisecond, so it may also read a flag that nobody wakes for (a
    // stop request).
    virtual bool waitUntil (const Condition& done, TimePoint deadline) = 0;
    // Something `done` reads has changed. Any thread.
    virtual void wake() = 0;

protected:
    // The wait on the steady clock: asks `done`, and while it says no before
    // `deadline`, lets `sleep` pass some time (it is told the time now).
    static bool askUntil (const Condition& done, TimePoint deadline, const std::function<void (TimePoint)>& sleep);
};

// The steady clock, with a condition variable to wait on.
class SteadyWaitClock final : public WaitClock
{
public:
    TimePoint now() const override { return Clock::now(); }
    bool waitUntil (const Condition& done, TimePoint deadline) override;
    void wake() override;

private:
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool woken = false;
};
