/*
 * Installs the signal handlers and then polls every 50 ms, so a quit follows a signal by about one
 * interval while the message loop runs.
 */
#include "QuitOnTerminationSignals.h"

#include "platform/TerminationSignals.h"

namespace
{
constexpr int pollIntervalMs = 50;
}

QuitOnTerminationSignals::QuitOnTerminationSignals (std::function<void()> quitAction) : quit (std::move (quitAction))
{
    platform::TerminationSignals::install();
    startTimer (pollIntervalMs);
}

QuitOnTerminationSignals::~QuitOnTerminationSignals()
{
    stopTimer();
}

void QuitOnTerminationSignals::timerCallback()
{
    if (! platform::TerminationSignals::received())
        return;

    // Stopped first, so that no later tick can call quit a second time.
    stopTimer();
    quit();
}
