#pragma once

// Direct X calls the window tests need. libX11 is loaded at run time, as
// JUCE loads it; nothing here links it.

// Without a window manager, harmless X errors (e.g. BadAtom) reach Xlib's
// default handler, which ends the process. JUCE installs a quiet handler only
// in a JUCE application, not in a test binary.
void installQuietXErrorHandler();

// A JUCE program looks up the atoms WM_PROTOCOLS and WM_DELETE_WINDOW once,
// when it starts, and only if they exist, as they do where a window manager
// runs. A bare X server has neither: this creates them, and keeps a
// connection open so that the server keeps them. Call it before starting a
// program that sendCloseRequest is to close. False without a display.
bool createWindowManagerAtoms();

// Asks the window to close the way a window manager does: a WM_DELETE_WINDOW
// client message. False if the display or the atoms are not available.
bool sendCloseRequest (unsigned long window);
