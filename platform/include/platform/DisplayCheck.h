#pragma once

#include <string>

namespace platform
{
// Why no window can be shown here; empty when one can. Checked before JUCE
// starts, which would otherwise fail on its own terms.
//   Linux (X11): DISPLAY is unset or empty, the X library cannot be loaded,
//   or the X server cannot be reached.
//   Elsewhere: there is nothing to check; always empty.
std::string findDisplayProblem();
} // namespace platform
