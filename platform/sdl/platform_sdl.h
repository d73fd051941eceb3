// The X11 display path of the Linux programs, on SDL2: a module of its own (zirkulon-x11.so),
// which platform/linux loads only off Wayland, so that a Wayland session maps neither SDL nor
// what SDL links. The module hands over the platform operations of shell/platform.h as a table.
#pragma once

#include "platform/common/screen_buffer.h"

// The operations of shell/platform.h on SDL's window, and the module's own start.
struct SdlDisplayPath {
  // SDL's hints for one close request per click and the X shared-memory framebuffer.
  void (*start_platform)();
  // Starts SDL's video on the X display DISPLAY names, or on the driver SDL_VIDEODRIVER names.
  int (*init_screen_system)();
  // The rest as in shell/platform.h: the window, the screen, presents, events, teardown.
  int (*open_main_window)(int number, int x, int y, int inner_width, int inner_height,
                          const char* title, int style);
  NativeWindowHandle (*main_window_handle)(int number);
  int (*open_screen_in_window)(NativeWindowHandle window, int x, int y, int width, int height,
                               bool auto_stretch, int right_offset, int bottom_offset,
                               bool retrace_sync);
  DrawingOutput* (*screen_back_buffer)();
  int (*present_screen)();
  int (*poll_window_event)();
  void (*release_platform)();
  const char* (*failure_reason)();
};

// The name platform/linux finds the module's entry under.
inline constexpr const char* SdlDisplayPathEntry = "ZirkulonSdlDisplayPath";

// The module's entry: its operations, drawing from the program's back buffer and closing the
// program's drawing context. Called once, before any operation.
extern "C" __attribute__((visibility("default"))) const SdlDisplayPath* ZirkulonSdlDisplayPath(
    DrawingOutput* back_buffer, DrawingContext* drawing);
