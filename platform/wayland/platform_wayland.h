// The Wayland display path of the Linux programs: a client of our own on libwayland-client, an
// xdg-shell window with the compositor's or libdecor's decorations and two wl_shm buffers,
// paced by frame callbacks. platform/linux forwards the platform operations here on Wayland.
#pragma once

#include "shell/platform.h"

// Connects to the compositor `name` and checks that it offers what a window of ours needs
// (a compositor, xdg-shell, shared memory in XRGB8888 or ARGB8888); non-zero on success. On
// failure nothing stays connected and PlatformFailureReason says why.
int WaylandInitScreenSystem(const char* name);
// The platform operations on the connection WaylandInitScreenSystem made.
int WaylandOpenMainWindow(int number, int x, int y, int inner_width, int inner_height,
                          const char* title, int style);
// The window's surface as the handle, or null.
NativeWindowHandle WaylandMainWindowHandle(int number);
// Makes the two buffers and shows the cleared back buffer, which maps the window.
int WaylandOpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                              bool auto_stretch, int right_offset, int bottom_offset,
                              bool retrace_sync);
// The back buffer while the screen is open, else null.
DrawingOutput* WaylandScreenBackBuffer();
// Waits for the compositor's frame callback (at most 100 ms), then shows the back buffer.
int WaylandPresentScreen();
// Never waits: the queued close event (a close request, SIGINT or SIGTERM, or the lost
// connection) first, else dispatches what the compositor has sent.
int WaylandPollWindowEvent();
// Closes the screen, the window and the connection; harmless when nothing is open.
void WaylandReleasePlatform();
