// The connect functions of the two Linux display paths: each starts its path and fills the
// table with that path's operations, as declared in platform_wayland.h and platform_x11.h.
#include "platform/linux/display_path.h"
#include "platform/wayland/platform_wayland.h"
#include "platform/x11/platform_x11.h"

namespace {

constexpr DisplayPath WaylandOperations = ZIRKULON_DISPLAY_PATH(Wayland);
constexpr DisplayPath X11Operations = ZIRKULON_DISPLAY_PATH(X11);

// Fills the table either way, so that its release undoes whatever the failed start left.
int Connect(int started, const DisplayPath& operations, DisplayPath& path) {
  path = operations;
  return started;
}

}  // namespace

int ConnectWayland(const char* name, DisplayPath& path) {
  return Connect(WaylandInitScreenSystem(name), WaylandOperations, path);
}

int ConnectX11(const char* name, DisplayPath& path) {
  return Connect(X11InitScreenSystem(name), X11Operations, path);
}
