# Most of the time it takes to compile a test file goes into parsing the JUCE
# and GoogleTest headers it starts with (about 4 s of a window test's 9 s).
# The test targets load them precompiled instead (see tests/CMakeLists.txt).
# The product's libraries do not: each has a handful of sources, optimised,
# and a precompiled header costs more to make (10 to 20 s) than it saves them.
#
# Each list holds only headers the targets that use it can reach: a GUI
# header stays out of the layers that must not see one.
set(MIVO_JUCE_HEADERS <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_audio_basics/juce_audio_basics.h>)
set(MIVO_GUI_HEADERS ${MIVO_JUCE_HEADERS} <juce_gui_basics/juce_gui_basics.h>)
set(MIVO_TEST_HEADERS <gtest/gtest.h>)
