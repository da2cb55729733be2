// Windows and macOS: a desktop session always has a display to open.

#include "platform/DisplayCheck.h"

std::string platform::findDisplayProblem()
{
    return {};
}
