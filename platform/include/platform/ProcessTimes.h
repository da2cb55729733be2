#pragma once

#include <chrono>

namespace platform
{
// The processor time this process has used since it started, all its
// threads together: in user mode and in the system on its behalf.
//   POSIX: getrusage (RUSAGE_SELF).   Windows: GetProcessTimes.
struct ProcessTimes
{
    std::chrono::microseconds user { 0 };
    std::chrono::microseconds system { 0 };

    std::chrono::microseconds total() const { return user + system; }
};

ProcessTimes processTimes();
} // namespace platform
