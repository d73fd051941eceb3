// The table of display-path operations of the Linux programs: one struct of function pointers,
// filled by each path's connect function, through which platform_linux.cpp forwards every
// platform operation of shell/platform.h once the screen system has started.
#pragma once

#include "shell/platform.h"

// The platform operations after InitScreenSystem, as in shell/platform.h.
struct DisplayPath {
  int (*open_main_window)(int number, int x, int y, int inner_width, int inner_height,
                          const char* title, int style);
  NativeWindowHandle (*main_window_handle)(int number);
  int (*open_screen_in_window)(NativeWindowHandle window, int x, int y, int width, int height,
                               bool auto_stretch, int right_offset, int bottom_offset,
                               bool retrace_sync);
  DrawingOutput* (*screen_back_buffer)();
  int (*present_screen)();
  int (*poll_window_event)();
  // Closes what the path opened; harmless when it opened nothing.
  void (*release_platform)();
};

// The table of the operations named PREFIX followed by each operation's name in shell/platform.h
// (X11OpenMainWindow, ...): every path's table is filled the same way, field by field.
// clang-format off
#define ZIRKULON_DISPLAY_PATH(PREFIX)                      \
  DisplayPath {                                            \
    .open_main_window = PREFIX##OpenMainWindow,            \
    .main_window_handle = PREFIX##MainWindowHandle,        \
    .open_screen_in_window = PREFIX##OpenScreenInWindow,   \
    .screen_back_buffer = PREFIX##ScreenBackBuffer,        \
    .present_screen = PREFIX##PresentScreen,               \
    .poll_window_event = PREFIX##PollWindowEvent,          \
    .release_platform = PREFIX##ReleasePlatform,           \
  }
// clang-format on

// Each display path's one entry, its connect function, is in its own header:
// platform/x11/platform_x11.h (ConnectX11) and platform/wayland/platform_wayland.h
// (ConnectWayland).
