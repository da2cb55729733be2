/*
 * Turns the engine's waits into browser sleeps of the milliseconds left until the deadline, cut
 * short by wake().
 */
#include "BrowserWaitClock.h"

#include "platform/Browser.h"

bool BrowserWaitClock::waitUntil (const Condition& done, TimePoint deadline)
{
    return askUntil (done, deadline, [deadline] (TimePoint now) {
        platform::browser::sleepUntilWoken (std::chrono::duration<double, std::milli> (deadline - now).count());
    });
}

void BrowserWaitClock::wake()
{
    platform::browser::wakeSleeper();
}
