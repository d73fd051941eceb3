// The X11 display path of the Linux programs: a client of our own on Xlib, a window with the
// window manager's decorations and a screen image in shared memory, paced by our own retrace
// clock at the rate of the window's monitor. platform/linux puts these in its table on X11.
#pragma once

#include "shell/platform.h"

// Connects to the X display named (DISPLAY's value; null where it is unset) and checks that its
// screen can show ours exactly; non-zero on success. On failure nothing stays connected and
// PlatformFailureReason says why.
int X11InitScreenSystem(const char* display_name);
// The platform operations on the connection X11InitScreenSystem made.
int X11OpenMainWindow(int number, int x, int y, int inner_width, int inner_height,
                      const char* title, int style);
// The window's X id as the handle, or null.
NativeWindowHandle X11MainWindowHandle(int number);
// Makes the screen image and shows the cleared back buffer.
int X11OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                          bool auto_stretch, int right_offset, int bottom_offset,
                          bool retrace_sync);
// The back buffer while the screen is open, else null: in the shared image where it can be.
DrawingOutput* X11ScreenBackBuffer();
// Waits for our next retrace, then shows the back buffer's changed box.
int X11PresentScreen();
// Never waits: the queued close event (a close request, SIGINT or SIGTERM, a lost server, which
// PlatformFailureReason then tells of) first, else handles one event the server sent.
int X11PollWindowEvent();
// Closes the screen, the window and the connection; harmless when nothing is open.
void X11ReleasePlatform();
// Why a call above failed, or why the server was lost: PlatformFailureReason.
