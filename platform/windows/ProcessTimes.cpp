/*
 * Reports the user and kernel processor time of the current process in microseconds, or a
 * value-initialised result when Windows refuses the query.
 */
#include "platform/ProcessTimes.h"

#include <windows.h>

namespace platform
{
namespace
{
// A FILETIME counts 100-nanosecond intervals.
std::chrono::microseconds toMicroseconds (const FILETIME& time)
{
    // Ten ticks make a microsecond: high 1 and low 0 are 4294967296 ticks, hence 429496729
    // microseconds.
    const auto ticks = (static_cast<unsigned long long> (time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return std::chrono::microseconds (static_cast<long long> (ticks / 10));
}
} // namespace

ProcessTimes processTimes()
{
    FILETIME created {}, exited {}, kernel {}, user {};
    if (! GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user))
        return {};
    return { toMicroseconds (user), toMicroseconds (kernel) };
}
} // namespace platform
