// The connect functions of the two Linux display paths: each starts its path and fills the
// table with that path's operations, as declared in platform_wayland.h and platform_x11.h.
#include "platform/linux/display_path.h"
#include "platform/wayland/platform_wayland.h"
#include "platform/x11/platform_x11.h"

namespace {

constexpr DisplayPath WaylandOperations = {WaylandOpenMainWindow,     WaylandMainWindowHandle,
                                           WaylandOpenScreenInWindow, WaylandScreenBackBuffer,
                                           WaylandPresentScreen,      WaylandPollWindowEvent,
                                           WaylandReleasePlatform,    WaylandFailureReason};

constexpr DisplayPath X11Operations = {
    X11OpenMainWindow, X11MainWindowHandle, X11OpenScreenInWindow, X11ScreenBackBuffer,
    X11PresentScreen,  X11PollWindowEvent,  X11ReleasePlatform,    X11FailureReason};

// Fills the table either way: its failure_reason then says why the start failed.
int Connect(int started, const DisplayPath& operations, DisplayPath& path) {
  path = operations;
  return started;
}

}  // namespace

int ConnectWayland(const char* name, DisplayPath& path) {
  return Connect(WaylandInitScreenSystem(name), WaylandOperations, path);
}

int ConnectX11(DisplayPath& path) { return Connect(X11InitScreenSystem(), X11Operations, path); }
