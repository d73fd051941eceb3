// The connect functions of the two Linux display paths: each starts its path and fills the
// table with that path's operations, as declared in platform_wayland.h and platform_x11.h.
#include "platform/linux/display_path.h"
#include "platform/wayland/platform_wayland.h"
#include "platform/x11/platform_x11.h"

namespace {

constexpr DisplayPath WaylandOperations = {
    .open_main_window = WaylandOpenMainWindow,
    .main_window_handle = WaylandMainWindowHandle,
    .open_screen_in_window = WaylandOpenScreenInWindow,
    .screen_back_buffer = WaylandScreenBackBuffer,
    .present_screen = WaylandPresentScreen,
    .poll_window_event = WaylandPollWindowEvent,
    .release_platform = WaylandReleasePlatform,
};

constexpr DisplayPath X11Operations = {
    .open_main_window = X11OpenMainWindow,
    .main_window_handle = X11MainWindowHandle,
    .open_screen_in_window = X11OpenScreenInWindow,
    .screen_back_buffer = X11ScreenBackBuffer,
    .present_screen = X11PresentScreen,
    .poll_window_event = X11PollWindowEvent,
    .release_platform = X11ReleasePlatform,
};

// Fills the table either way, so that its release undoes whatever the failed start left.
int Connect(int started, const DisplayPath& operations, DisplayPath& path) {
  path = operations;
  return started;
}

}  // namespace

int ConnectWayland(const char* name, DisplayPath& path) {
  return Connect(WaylandInitScreenSystem(name), WaylandOperations, path);
}

int ConnectX11(DisplayPath& path) { return Connect(X11InitScreenSystem(), X11Operations, path); }
