#pragma once

#include <chrono>

namespace platform
{
// While one exists, waits and sleeps wake within about a millisecond. Windows
// otherwise rounds them up to its 15.6 ms tick (timeBeginPeriod (1) for the
// object's life); elsewhere they do so already and this does nothing.
class FineTimerResolution
{
public:
    FineTimerResolution();
    ~FineTimerResolution();

    FineTimerResolution (const FineTimerResolution&) = delete;
    FineTimerResolution& operator= (const FineTimerResolution&) = delete;
};

// How late a timed wait may wake past its deadline, even with a
// FineTimerResolution: Windows rounds a wait up to whole milliseconds of its
// timer; elsewhere waits wake within some microseconds, and this is zero.
// Whoever must be on time waits until this much before, then yields.
std::chrono::microseconds timedWaitLateness();
} // namespace platform
