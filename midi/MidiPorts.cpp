#include "MidiPorts.h"

#include <utility>

void PortGoneSignal::tellWhenGone (std::function<void()> onGone)
{
    const std::lock_guard<std::mutex> guard (lock);
    handler = std::move (onGone);
    if (fired && handler)
        handler();
}

// Told under the lock, so that a handler replaced or dropped is never called
// afterwards; a handler only raises a flag and wakes a waiting thread.
void PortGoneSignal::fire()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (std::exchange (fired, true))
        return;
    if (handler)
        handler();
}

bool PortGoneSignal::hasFired() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return fired;
}
