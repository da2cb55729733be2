#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the update's progress bar as one still glass lozenge clamped to the
// bar, for every value: JUCE's default look animates stripes outside 0..1,
// which would make a finished update look busy. Everything else is the
// program's default look (see ScopedClassicLook).
class ProgressBarLookAndFeel : public juce::LookAndFeel_V2
{
public:
    ProgressBarLookAndFeel() = default;
    ~ProgressBarLookAndFeel() override = default;

    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double value,
                          const juce::String& text) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressBarLookAndFeel)
};
