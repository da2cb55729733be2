/*
 * Takes both times from one getrusage call and joins their parts: 2 s and 500000 us make 2500000
 * us.
 */
#include "platform/ProcessTimes.h"

#include <sys/resource.h>

namespace platform
{
namespace
{
std::chrono::microseconds toMicroseconds (const timeval& time)
{
    return std::chrono::seconds (time.tv_sec) + std::chrono::microseconds (time.tv_usec);
}
} // namespace

ProcessTimes processTimes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return { toMicroseconds (usage.ru_utime), toMicroseconds (usage.ru_stime) };
}
} // namespace platform
