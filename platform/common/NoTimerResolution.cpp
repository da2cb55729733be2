// POSIX: waits already wake within about a millisecond.

#include "platform/TimerResolution.h"

platform::FineTimerResolution::FineTimerResolution() = default;
platform::FineTimerResolution::~FineTimerResolution() = default;

std::chrono::microseconds platform::timedWaitLateness()
{
    return {};
}
