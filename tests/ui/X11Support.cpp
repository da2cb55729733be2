/*
 * Makes the X calls the window tests need through function pointers looked up by name, and tests
 * those pointers for null before using them. On a server without the two atoms,
 * createWindowManagerAtoms() has to run before sendCloseRequest(), which opens a connection of its
 * own and looks the atoms up without creating them.
 */
#include "X11Support.h"

#include "platform/LoadedLibrary.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
template <typename Function>
Function* x11Function (const char* name)
{
    static const platform::LoadedLibrary x11 ("libX11.so.6");
    return x11.function<Function> (name);
}

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void installQuietXErrorHandler()
{
    if (auto* setErrorHandler = x11Function<decltype (XSetErrorHandler)> ("XSetErrorHandler"))
        setErrorHandler (ignoreXError);
}

bool createWindowManagerAtoms()
{
    // The static initialiser runs once, so a failed first attempt is remembered too: later calls
    // return false without trying again.
    static Display* const keptOpen = [] () -> Display* {
        auto* openDisplay = x11Function<decltype (XOpenDisplay)> ("XOpenDisplay");
        auto* internAtom = x11Function<decltype (XInternAtom)> ("XInternAtom");
        auto* display = openDisplay != nullptr && internAtom != nullptr ? openDisplay (nullptr) : nullptr;
        if (display != nullptr)
            for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW" })
                internAtom (display, name, False);
        return display;
    }();
    return keptOpen != nullptr;
}

bool sendCloseRequest (unsigned long window)
{
    auto* openDisplay = x11Function<decltype (XOpenDisplay)> ("XOpenDisplay");
    auto* closeDisplay = x11Function<decltype (XCloseDisplay)> ("XCloseDisplay");
    auto* internAtom = x11Function<decltype (XInternAtom)> ("XInternAtom");
    auto* sendEvent = x11Function<decltype (XSendEvent)> ("XSendEvent");
    auto* flush = x11Function<decltype (XFlush)> ("XFlush");
    if (openDisplay == nullptr || closeDisplay == nullptr || internAtom == nullptr || sendEvent == nullptr
        || flush == nullptr)
        return false;

    auto* display = openDisplay (nullptr);
    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // True means look up only: a missing atom comes back as None, and the check below then sends
    // nothing.
    event.xclient.message_type = internAtom (display, "WM_PROTOCOLS", True);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) internAtom (display, "WM_DELETE_WINDOW", True);
    event.xclient.data.l[1] = CurrentTime;

    // With NoEventMask the server passes the event to the client that created the window, whatever
    // events that client selected.
    const bool sent = event.xclient.message_type != None && event.xclient.data.l[0] != None
                      && sendEvent (display, window, False, NoEventMask, &event) != 0;
    flush (display);
    closeDisplay (display);
    return sent;
}
