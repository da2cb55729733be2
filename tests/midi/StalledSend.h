#pragma once

// A MIDI driver that takes a message and never reports it done, until the test
// lets it go: what a BoundedSender must not wait for.
#include "BoundedSender.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

class StalledSend
{
public:
    // Blocks until release(); notes that a send is blocked in it.
    void block()
    {
        std::unique_lock<std::mutex> guard (lock);
        blocked = true;
        changed.wait (guard, [this] { return released; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            released = true;
        }
        changed.notify_all();
    }

    bool isBlocked() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return blocked && ! released;
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    bool blocked = false;
    bool released = false;
};

// Runs `work` on a thread of its own and says whether it returned within a
// generous bound: a guard against a hang, not a measure of speed. Work that
// does not return is left to finish once the test has released what it waits for.
template <typename Work>
bool returnsWithoutHanging (Work work)
{
    auto done = std::async (std::launch::async, std::move (work));
    const bool returned = done.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    if (! returned)
        std::thread ([pending = std::move (done)]() mutable { pending.wait(); }).detach();
    return returned;
}

// Waits until `transport` has been freed by whoever held it last (a bounded
// number of short waits; false if it never was).
template <typename T>
bool isFreedSoon (const std::weak_ptr<T>& transport)
{
    for (int i = 0; i < 20000 && ! transport.expired(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return transport.expired();
}
