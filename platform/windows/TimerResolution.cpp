#include "platform/TimerResolution.h"

#include "Handles.h"

#include <timeapi.h>

namespace platform
{
namespace
{
constexpr UINT finePeriodMs = 1;
}

std::chrono::microseconds timedWaitLateness()
{
    // A wait rounded up to the next millisecond, woken at a timer tick of a
    // millisecond.
    return std::chrono::milliseconds (2 * finePeriodMs);
}

FineTimerResolution::FineTimerResolution()
{
    ::timeBeginPeriod (finePeriodMs);
}

FineTimerResolution::~FineTimerResolution()
{
    ::timeEndPeriod (finePeriodMs);
}
} // namespace platform
