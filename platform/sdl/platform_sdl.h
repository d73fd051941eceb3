// The X11 display path of the Linux programs, on SDL2: the platform operations of
// shell/platform.h under names of their own, which platform/linux forwards to off Wayland.
#pragma once

#include "shell/platform.h"

// SDL's hints for one close request per click and the X shared-memory framebuffer.
void SdlStartPlatform();
// Starts SDL's video on the X display DISPLAY names, or on the driver SDL_VIDEODRIVER names;
// non-zero on success.
int SdlInitScreenSystem();
// The platform operations of shell/platform.h, on SDL's window.
int SdlOpenMainWindow(int number, int x, int y, int inner_width, int inner_height,
                      const char* title, int style);
// The SDL_Window of the main window as the handle, or null.
NativeWindowHandle SdlMainWindowHandle(int number);
// A 640 x 480 screen at (0, 0) or elsewhere in the window's client area; non-zero on success.
int SdlOpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                          bool auto_stretch, int right_offset, int bottom_offset,
                          bool retrace_sync);
// The back buffer while the screen is open, else null.
DrawingOutput* SdlScreenBackBuffer();
// Waits for the retrace (the display's or our own clock's), then shows the back buffer.
int SdlPresentScreen();
// Never waits; the queued close event first, else one of SDL's events.
int SdlPollWindowEvent();
// Closes the screen and the window and quits SDL; harmless when nothing is open.
void SdlReleasePlatform();
// Why the last call above failed; "" when none has.
const char* SdlFailureReason();
