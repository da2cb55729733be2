#pragma once

// Direct X calls the window tests need. libX11 is loaded at run time, as
// JUCE loads it; nothing here links it.

// Without a window manager, harmless X errors (e.g. BadAtom) reach Xlib's
// default handler, which ends the process. JUCE installs a quiet handler only
// in a JUCE application, not in a test binary.
void installQuietXErrorHandler();

// Asks the window to close the way a window manager does: a WM_DELETE_WINDOW
// client message. False if the display or the atoms are not available.
bool sendCloseRequest (unsigned long window);
