#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the panel's modal message boxes. Each call returns when the box has
// been dismissed. May be called on the message thread or, during an update,
// on the update thread (the box then runs on the message thread meanwhile).
class BoxPresenter
{
public:
    virtual ~BoxPresenter() = default;

    virtual void showWarning (const juce::String& title, const juce::String& message, const juce::String& buttonText) = 0;
    virtual void showInfo (const juce::String& title, const juce::String& message, const juce::String& buttonText) = 0;
};

// The product's boxes: JUCE's modal AlertWindow.
class AlertWindowBoxPresenter : public BoxPresenter
{
public:
    void showWarning (const juce::String& title, const juce::String& message, const juce::String& buttonText) override;
    void showInfo (const juce::String& title, const juce::String& message, const juce::String& buttonText) override;

    // Stateless; one instance serves every panel.
    static AlertWindowBoxPresenter& instance();
};
