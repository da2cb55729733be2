#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE 7.0.5 paints what a Windows window was asked to repaint when a DXGI
// vertical blank has passed, waited for on a thread of its own. Under Wine
// that wait always fails at once, so a window paints once and never again.
// Under Wine this flushes every window's pending repaints 60 times a second
// instead; on Windows itself and elsewhere it does nothing.
class WineRepaints : private juce::Timer
{
public:
    WineRepaints();
    ~WineRepaints() override;

private:
    void timerCallback() override;
};
