// The X11 display path of the Linux programs: a client of our own on Xlib, a window with the
// window manager's decorations and a screen image in shared memory, paced by our own retrace
// clock at the rate of the window's monitor. Its one entry is the connect function.
#pragma once

#include "platform/linux/display_path.h"

// Connects to the X display named (DISPLAY's value; null where it is unset), checks that its
// screen can show ours exactly and fills `path` with the X11 operations; non-zero on success.
// On failure nothing stays connected and PlatformFailureReason says why.
int ConnectX11(const char* display_name, DisplayPath& path);
