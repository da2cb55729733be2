#include "platform/TimerResolution.h"

#include "Handles.h"

#include <timeapi.h>

namespace platform
{
namespace
{
constexpr UINT finePeriodMs = 1;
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
