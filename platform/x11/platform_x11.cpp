// The X11 display path's platform operations: start-up in three steps (connection, window,
// screen), presents paced by our own retrace clock at the window's monitor's rate, the event
// poll, and teardown in the reverse order.
#include "platform/x11/platform_x11.h"

#include <cstdint>

#include "platform/common/stop_signals.h"
#include "platform/common/window_close.h"
#include "platform/common/window_screen.h"
#include "platform/x11/x11_state.h"

X11State g_x11;

namespace {

// Sleeps until our next retrace. Deadlines are absolute, so sleeping late never accumulates.
void WaitForOwnRetrace() { SleepUntilNs(NextRetrace(g_x11.screen.clock, MonotonicNs())); }

// Takes the refresh rate of the monitor the window is on now.
void FollowMonitorRate() {
  g_x11.monitor_changed = false;
  ChangeRetraceRate(g_x11.screen.clock, X11MonitorRefreshRate());
}

void Disconnect() {
  if (g_x11.display == nullptr) return;
  const Colormap shared = DefaultColormap(g_x11.display, g_x11.screen_number);
  if (g_x11.colormap != 0 && g_x11.colormap != shared && !g_x11.display_lost) {
    XFreeColormap(g_x11.display, g_x11.colormap);
  }
  // NOTE: after a loss too, for the connection's memory; on a lost connection it returns at once.
  XCloseDisplay(g_x11.display);
  g_x11.display = nullptr;
}

// NOTE: RandR's round trips (the selection, the screen's resources, each CRTC) wait until the
// first frame shows, which then comes a few milliseconds sooner; the next present reads the rate.
void WatchMonitorsAfterTheFirstFrame(X11Screen& s) {
  s.watching_monitors = true;
  X11WatchMonitorChanges();
  g_x11.monitor_changed = true;
}

bool ScreenArgumentsSupported(int width, int height, bool auto_stretch, int right_offset,
                              int bottom_offset) {
  return width == ScreenWidth && height == ScreenHeight && !auto_stretch && right_offset == 0 &&
         bottom_offset == 0;
}

// The operations the table holds, in start-up order.
void X11ReleasePlatform();

int X11InitScreenSystem(const char* display_name) {
  X11ReleasePlatform();
  ClearPlatformFailure();
  if (!X11Connect(display_name)) return 0;
  if (!X11ChooseVisual()) {
    Disconnect();
    return 0;
  }
  CatchStopSignals();
  return 1;
}

int X11OpenMainWindow(int number, int x, int y, int inner_width, int inner_height,
                      const char* title, int style) {
  if (!MainWindowMayOpen(g_x11.display != nullptr, number, g_x11.window != 0)) return 0;
  if (inner_width <= 0 || inner_height <= 0 || inner_width > 32767 || inner_height > 32767) {
    return PlatformFail("no window of %d x %d can be made", inner_width, inner_height);
  }
  if (!X11CreateWindow(x, y, inner_width, inner_height, title, style)) return 0;
  X11ShowWindow(x, y);
  return 1;
}

NativeWindowHandle X11MainWindowHandle(int number) {
  if (number != MainWindowNumber || g_x11.window == 0) return nullptr;
  return reinterpret_cast<NativeWindowHandle>(static_cast<std::uintptr_t>(g_x11.window));
}

int X11OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                          bool auto_stretch, int right_offset, int bottom_offset,
                          bool retrace_sync) {
  if (window == nullptr || window != X11MainWindowHandle(MainWindowNumber)) {
    return PlatformFail("not the main window");
  }
  if (g_x11.screen.open) return PlatformFail("the screen is already open");
  if (!ScreenArgumentsSupported(width, height, auto_stretch, right_offset, bottom_offset)) {
    return PlatformFail("only an unstretched 640 x 480 screen is supported");
  }
  if (!X11OpenImage()) return 0;
  X11Screen& s = g_x11.screen;
  s.open = true;
  s.x = x, s.y = y;
  s.retrace_sync = retrace_sync;
  // The first frame shows at once; the monitor's rate is read after it (FollowMonitorRate).
  StartRetraceClock(s.clock, NanosecondsPerSecond, RetraceRate{}, MonotonicNs());
  // NOTE: not shown here: the window's background already shows the cleared screen black, and
  // the whole of it counts as changed, so the first present puts all of it.
  ClearOutput(*s.back_buffer);
  return 1;
}

DrawingOutput* X11ScreenBackBuffer() {
  return g_x11.screen.open ? g_x11.screen.back_buffer : nullptr;
}

int X11PresentScreen() {
  X11Screen& s = g_x11.screen;
  // NOTE: nothing is shown on a lost connection; the poll that follows ends the loop.
  if (!s.open || g_drawing.open != nullptr || g_x11.display_lost) return 0;
  if (g_x11.pending_scale != 0) X11ApplyPendingScale();
  if (g_x11.monitor_changed) FollowMonitorRate();
  if (s.retrace_sync) WaitForOwnRetrace();
  X11ShowBox(TakeChangedBox(*s.back_buffer));
  if (!s.watching_monitors) WatchMonitorsAfterTheFirstFrame(s);
  return 1;
}

void X11ReleasePlatform() {
  CloseDrawing(g_drawing);
  if (g_x11.display != nullptr) {
    X11CloseImage();
    X11DestroyWindow();
    RestoreStopSignals();
    Disconnect();
  }
  g_x11 = X11State{};
  ForgetWindowClose();
  X11RestoreErrorHandlers();
}

}  // namespace

int ConnectX11(const char* display_name, DisplayPath& path) {
  // Filled either way, so that its release undoes whatever a failed start left.
  path = ZIRKULON_DISPLAY_PATH(X11);
  return X11InitScreenSystem(display_name);
}
