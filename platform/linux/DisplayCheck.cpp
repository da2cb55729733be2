// Linux only: the window needs an X server.

#include "platform/DisplayCheck.h"
#include "platform/LoadedLibrary.h"

#include <cstdlib>

namespace platform
{
namespace
{
// The X library is loaded at run time, as JUCE itself does, so the program
// does not link it; it stays loaded, since JUCE uses it next.
bool canOpenDisplay (const LoadedLibrary& x11)
{
    using OpenDisplay = void* (const char*);
    using CloseDisplay = int (void*);
    auto* const openDisplay = x11.function<OpenDisplay> ("XOpenDisplay");
    auto* const closeDisplay = x11.function<CloseDisplay> ("XCloseDisplay");
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return false;

    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return false;
    closeDisplay (display);
    return true;
}
} // namespace

std::string findDisplayProblem()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return "no display: DISPLAY is not set; the updater needs a graphical session";

    const LoadedLibrary x11 ("libX11.so.6");
    if (! x11.isLoaded())
        return "cannot load the X library (libX11.so.6); the updater needs a graphical session";
    if (! canOpenDisplay (x11))
        return std::string ("cannot open the display \"") + display + "\"; the updater needs a graphical session";
    return {};
}
} // namespace platform
