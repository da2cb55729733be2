#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace platform
{
// Polls `condition` until it holds or `timeoutMs` has passed; true if it held.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
}
} // namespace platform
