#include "QuitOnTerminationSignals.h"

#include "TerminationSignals.h"

namespace
{
constexpr int pollIntervalMs = 50;
}

QuitOnTerminationSignals::QuitOnTerminationSignals (std::function<void()> quitAction) : quit (std::move (quitAction))
{
    TerminationSignals::install();
    startTimer (pollIntervalMs);
}

QuitOnTerminationSignals::~QuitOnTerminationSignals()
{
    stopTimer();
}

void QuitOnTerminationSignals::timerCallback()
{
    if (! TerminationSignals::received())
        return;

    stopTimer();
    quit();
}
