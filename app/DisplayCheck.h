#pragma once

#include <string>

// Why no window can be shown here: DISPLAY is unset or empty, the X library
// cannot be loaded, or the X server cannot be reached. Empty when a display
// can be opened. Checked before JUCE starts, which would otherwise fail on
// its own terms.
std::string findDisplayProblem();
