#include "ClassicLook.h"
#include "X11Support.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installQuietXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI juce;
    const ScopedClassicLook look; // as the program uses
    return RUN_ALL_TESTS();
}
