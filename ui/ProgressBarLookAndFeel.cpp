#include "ProgressBarLookAndFeel.h"

void ProgressBarLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                              double value, const juce::String& text)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.fillAll (background);

    // A one-pixel frame of background stays round the lozenge. At 0 and below
    // the width is 0, and drawGlassLozenge draws nothing that thin.
    const auto innerWidth = width - 2.0;
    const auto lozengeWidth = (float) juce::jlimit (0.0, innerWidth, value * innerWidth);
    juce::LookAndFeel_V2::drawGlassLozenge (g, 1.0f, 1.0f, lozengeWidth, (float) (height - 2), foreground,
                                            0.5f, 0.0f, true, true, true, true);

    if (text.isNotEmpty())
    {
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont (juce::Font ((float) height * 0.6f, juce::Font::plain));
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
}
