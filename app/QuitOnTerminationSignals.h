#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// SIGINT, SIGTERM and SIGHUP end the window the way its close button does.
// The signal handler only sets a flag (nothing else is safe inside it); a
// timer on the message thread looks at the flag and calls `quit` there once.
// The application passes JUCEApplicationBase::quit, so that the message loop
// ends, the window goes and the panel stops the update in order.
class QuitOnTerminationSignals : private juce::Timer
{
public:
    explicit QuitOnTerminationSignals (std::function<void()> quit);
    ~QuitOnTerminationSignals() override;

private:
    void timerCallback() override;

    std::function<void()> quit;
};
