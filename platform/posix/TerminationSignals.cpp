/*
 * Records SIGINT, SIGTERM and SIGHUP in one flag that the program polls through received();
 * nothing here resets it.
 */
#include "platform/TerminationSignals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace
{
std::atomic<bool> terminationRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "read and written from a signal handler");

extern "C" void noteTermination (int)
{
    terminationRequested = true;
}
} // namespace

namespace platform
{
void TerminationSignals::install()
{
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset (&action.sa_mask);
    // Lets interrupted system calls that can restart carry on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);

    // Writing to a closed pipe then fails with EPIPE.
    std::signal (SIGPIPE, SIG_IGN);
}

bool TerminationSignals::received()
{
    return terminationRequested;
}
} // namespace platform
