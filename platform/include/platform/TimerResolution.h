#pragma once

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
} // namespace platform
