#pragma once

#include "WaitClock.h"

// The engine's clock in the browser. The page has one thread, so a wait may
// not block it: it sleeps in the browser's event loop, which delivers the
// unit's replies meanwhile, and is woken by the reply handler's wake().
// Whatever the page sets that `done` reads (a lost port) also calls wake(),
// so a sleep lasts until the deadline unless woken.
class BrowserWaitClock final : public WaitClock
{
public:
    TimePoint now() const override { return Clock::now(); }
    bool waitUntil (const Condition& done, TimePoint deadline) override;
    void wake() override;
};
