#include "ClassicLook.h"
#include "X11Support.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The window tests draw on an X display; without one JUCE cannot start its
    // GUI and would crash. Say so instead (run them under xvfb-run).
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        std::fprintf (stderr, "ui_tests: no X display (DISPLAY is not set); run under xvfb-run, "
                              "as scripts/run-tests.sh does\n");
        return 1;
    }

    installQuietXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI juce;
    const ScopedClassicLook look; // as the program uses
    return RUN_ALL_TESTS();
}
