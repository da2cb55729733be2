#include "WineRepaints.h"

#include "platform/Wine.h"

WineRepaints::WineRepaints()
{
    if (platform::isRunningUnderWine())
        startTimerHz (60);
}

WineRepaints::~WineRepaints()
{
    stopTimer();
}

void WineRepaints::timerCallback()
{
    // From the last peer down: painting may dispatch messages that close a window.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
