#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Makes JUCE's classic look (LookAndFeel_V2) the default for every window,
// control and message box while it exists. The panel's colours were chosen
// for it: grey glass buttons and combo-box buttons (the newer V4 look ignores
// a combo box's button colour) and dark label text on the light grey panel
// (V4 draws labels in white). Create it before the first component and
// delete it after the last.
// The classic look, with a button font small enough for "Execute" to fit
// its fixed 50-pixel button: at the classic 14.4-pixel height the label would
// be shortened to "Exec...".
class ClassicLook : public juce::LookAndFeel_V2
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override
    {
        return juce::Font (juce::jmin (12.0f, (float) buttonHeight * 0.6f));
    }
};

class ScopedClassicLook
{
public:
    ScopedClassicLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~ScopedClassicLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ScopedClassicLook (const ScopedClassicLook&) = delete;
    ScopedClassicLook& operator= (const ScopedClassicLook&) = delete;

private:
    ClassicLook look;
};
