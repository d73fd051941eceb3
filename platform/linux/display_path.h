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

// Each connects to its display server and, on success, fills `path` with its operations;
// non-zero on success. On failure nothing stays connected and PlatformFailureReason says why.
int ConnectWayland(const char* name, DisplayPath& path);
int ConnectX11(DisplayPath& path);
