#include "platform/TerminationSignals.h"

#include "Handles.h"

#include <atomic>

namespace platform
{
namespace
{
std::atomic<bool> terminationRequested { false };

// How long the handler holds back a closing console, a log-off or a
// shut-down, which end the program as soon as it returns: time for the
// program to stop in order (Windows itself allows about five seconds).
constexpr DWORD closingGraceMs = 4000;

BOOL WINAPI noteTermination (DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            terminationRequested = true;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            terminationRequested = true;
            ::Sleep (closingGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}
} // namespace

void TerminationSignals::install()
{
    ::SetConsoleCtrlHandler (noteTermination, TRUE);
}

bool TerminationSignals::received()
{
    return terminationRequested;
}
} // namespace platform
