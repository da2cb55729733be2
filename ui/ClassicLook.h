#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Makes JUCE's classic look (LookAndFeel_V2) the default for every window,
// control and message box while it exists. The panel's colours were chosen
// for it: grey glass buttons and combo-box buttons (the newer V4 look ignores
// a combo box's button colour) and dark label text on the light grey panel
// (V4 draws labels in white). Create it before the first component and
// delete it after the last.
class ScopedClassicLook
{
public:
    ScopedClassicLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~ScopedClassicLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ScopedClassicLook (const ScopedClassicLook&) = delete;
    ScopedClassicLook& operator= (const ScopedClassicLook&) = delete;

private:
    juce::LookAndFeel_V2 look;
};
