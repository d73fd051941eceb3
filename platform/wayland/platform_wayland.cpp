// The Wayland display path's platform operations: start-up in three steps (connection, window,
// screen), presents paced by the compositor's frame callbacks, the event poll, and teardown.
#include "platform/wayland/platform_wayland.h"

#include <errno.h>

#include "platform/common/monotonic_clock.h"
#include "platform/common/stop_signals.h"
#include "platform/common/window_close.h"
#include "platform/common/window_screen.h"
#include "platform/wayland/wayland_state.h"

WaylandState g_wayland;

namespace {

// The longest a present waits for the compositor's frame callback, or for a buffer back.
// Compositors stop sending frames while the window is hidden; the loop then steps at this
// period and still hears a close.
constexpr std::int64_t FrameCallbackLimit = NanosecondsPerSecond / 10;

bool FrameCame() { return !WaylandFramePending(); }

// Shows what changed in the back buffer at the scale the window wants now.
bool ShowBackBuffer() {
  WaylandSetScreenScale(WaylandWantedScale());
  return WaylandShow(g_back_buffer, TakeChangedBox(g_back_buffer),
                     MonotonicNs() + FrameCallbackLimit);
}

// The operations the table holds, in start-up order.

int WaylandInitScreenSystem(const char* name) {
  ClearPlatformFailure();
  g_wayland.lost = false;
  if (!WaylandConnect(name)) {
    WaylandDisconnect();
    g_wayland.lost = false;
    ForgetWindowClose();
    return 0;
  }
  CatchStopSignals();
  return 1;
}

int WaylandOpenMainWindow(int number, int, int, int inner_width, int inner_height,
                          const char* title, int style) {
  if (!MainWindowMayOpen(g_wayland.display != nullptr, number,
                         g_wayland.window.surface != nullptr)) {
    return 0;
  }
  if (inner_width != ScreenWidth || inner_height != ScreenHeight) {
    return PlatformFail("only a 640 x 480 window is supported");
  }
  return WaylandOpenWindow(title, style);
}

NativeWindowHandle WaylandMainWindowHandle(int number) {
  return number == MainWindowNumber ? g_wayland.window.surface : nullptr;
}

int WaylandOpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                              bool auto_stretch, int right_offset, int bottom_offset,
                              bool retrace_sync) {
  if (window == nullptr || window != g_wayland.window.surface) {
    return PlatformFail("not the main window");
  }
  if (g_wayland.screen.open) return PlatformFail("the screen is already open");
  // NOTE: the buffers are the whole surface, so the screen area cannot sit elsewhere in it.
  if (x != 0 || y != 0 || width != ScreenWidth || height != ScreenHeight || auto_stretch ||
      right_offset || bottom_offset) {
    return PlatformFail("only an unstretched 640 x 480 screen at (0, 0) is supported");
  }
  WaylandOpenScreen(g_wayland.globals.xrgb ? WL_SHM_FORMAT_XRGB8888 : WL_SHM_FORMAT_ARGB8888);
  ClearOutput(g_back_buffer);
  if (!ShowBackBuffer()) {
    WaylandCloseScreen();
    return PlatformFail("cannot make shared-memory buffers for the window");
  }
  wl_display_flush(g_wayland.display);
  g_wayland.screen.open = true;
  g_wayland.screen.retrace_sync = retrace_sync;
  return 1;
}

DrawingOutput* WaylandScreenBackBuffer() {
  return g_wayland.screen.open ? &g_back_buffer : nullptr;
}

int WaylandPresentScreen() {
  if (!g_wayland.screen.open || g_drawing.open != nullptr || g_wayland.lost) return 0;
  // NOTE: the compositor's frame callback is Wayland's retrace.
  if (g_wayland.screen.retrace_sync) {
    WaylandDispatchUntil(FrameCame, MonotonicNs() + FrameCallbackLimit);
  }
  if (g_wayland.lost) return 0;
  ShowBackBuffer();
  if (wl_display_flush(g_wayland.display) < 0 && errno != EAGAIN) return WaylandLose();
  return 1;
}

int WaylandPollWindowEvent() {
  if (TakeWindowClose()) return WindowCloseEvent;
  if (g_wayland.display == nullptr || g_wayland.lost) return 0;
  WaylandDispatch(MonotonicNs());
  return 0;
}

void WaylandReleasePlatform() {
  WaylandCloseScreen();
  WaylandCloseWindow();
  if (g_wayland.display != nullptr && !g_wayland.lost) wl_display_flush(g_wayland.display);
  WaylandDisconnect();
  RestoreStopSignals();
  ForgetWindowClose();
  g_wayland.lost = false;
}

}  // namespace

int ConnectWayland(const char* name, DisplayPath& path) {
  // Filled either way, so that its release undoes whatever a failed start left.
  path = ZIRKULON_DISPLAY_PATH(Wayland);
  return WaylandInitScreenSystem(name);
}
