#include "DisplayCheck.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
// The X library is loaded at run time, as JUCE itself does, so the program
// does not link it. It stays loaded for the life of the process: JUCE uses it
// next, and unloading it would orphan what Xlib keeps in its own globals.
class X11Library
{
public:
    X11Library() : handle (dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) {}

    bool isLoaded() const { return handle != nullptr; }

    bool canOpenDisplay() const
    {
        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (handle, "XOpenDisplay"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (handle, "XCloseDisplay"));
        if (openDisplay == nullptr || closeDisplay == nullptr)
            return false;

        auto* display = openDisplay (nullptr);
        if (display == nullptr)
            return false;
        closeDisplay (display);
        return true;
    }

private:
    void* const handle;
};
} // namespace

std::string findDisplayProblem()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return "no display: DISPLAY is not set; the updater needs a graphical session";

    const X11Library x11;
    if (! x11.isLoaded())
        return "cannot load the X library (libX11.so.6); the updater needs a graphical session";
    if (! x11.canOpenDisplay())
        return std::string ("cannot open the display \"") + display + "\"; the updater needs a graphical session";
    return {};
}
