// The X11 display path's platform operations: start-up in three steps (connection, window,
// screen), presents paced by our own retrace clock at the window's monitor's rate, the event
// poll, and teardown in the reverse order.
#include "platform/x11/platform_x11.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/common/window_screen.h"
#include "platform/x11/x11_state.h"

X11State g_x11;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Sleeps until our next retrace. Deadlines are absolute, so sleeping late never accumulates.
void WaitForOwnRetrace() {
  const std::int64_t deadline = NextRetrace(g_x11.image.clock, NowNs());
  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(deadline)));
}

// Takes the refresh rate of the monitor the window is on now.
void FollowMonitorRate() {
  g_x11.monitor_changed = false;
  ChangeRetracePeriod(g_x11.image.clock, RefreshPeriodNs(MonitorRefreshHz()));
}

void Disconnect() {
  if (g_x11.display == nullptr) return;
  if (g_x11.colormap != 0 && g_x11.colormap != DefaultColormap(g_x11.display, g_x11.screen)) {
    XFreeColormap(g_x11.display, g_x11.colormap);
  }
  XCloseDisplay(g_x11.display);
  g_x11.display = nullptr;
}

bool ScreenArgumentsSupported(int width, int height, bool auto_stretch, int right_offset,
                              int bottom_offset) {
  return width == ScreenWidth && height == ScreenHeight && !auto_stretch && right_offset == 0 &&
         bottom_offset == 0;
}

}  // namespace

int X11Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_x11.failure_reason, sizeof g_x11.failure_reason, format, arguments);
  va_end(arguments);
  return 0;
}

int X11InitScreenSystem() {
  X11ReleasePlatform();
  g_x11.failure_reason[0] = '\0';
  if (!ConnectToXServer()) return 0;
  if (!ChooseVisual()) {
    Disconnect();
    return 0;
  }
  CatchCloseSignals();
  return 1;
}

int X11OpenMainWindow(int number, int x, int y, int inner_width, int inner_height,
                      const char* title, int style) {
  if (g_x11.display == nullptr) return X11Fail("the screen system is not ready");
  if (number != MainWindowNumber || g_x11.window != 0) return X11Fail("only one main window exists");
  if (inner_width <= 0 || inner_height <= 0 || inner_width > 32767 || inner_height > 32767) {
    return X11Fail("no window of %d x %d can be made", inner_width, inner_height);
  }
  if (!CreateX11Window(x, y, inner_width, inner_height, title, style)) return 0;
  ShowX11Window(x, y);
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
    return X11Fail("not the main window");
  }
  if (g_x11.image.open) return X11Fail("the screen is already open");
  if (!ScreenArgumentsSupported(width, height, auto_stretch, right_offset, bottom_offset)) {
    return X11Fail("only an unstretched 640 x 480 screen is supported");
  }
  if (!OpenX11Image()) return 0;
  X11Screen& s = g_x11.image;
  s.open = true;
  s.x = x, s.y = y;
  s.retrace_sync = retrace_sync;
  WatchMonitorChanges();
  StartRetraceClock(s.clock, RefreshPeriodNs(MonitorRefreshHz()), NowNs());
  g_x11.monitor_changed = false;
  ClearOutput(*s.back_buffer);
  ShowBox(TakeChangedBox(*s.back_buffer));
  return 1;
}

DrawingOutput* X11ScreenBackBuffer() { return g_x11.image.open ? g_x11.image.back_buffer : nullptr; }

int X11PresentScreen() {
  X11Screen& s = g_x11.image;
  if (!s.open || g_drawing.open != nullptr) return 0;
  if (g_x11.monitor_changed) FollowMonitorRate();
  if (s.retrace_sync) WaitForOwnRetrace();
  ShowBox(TakeChangedBox(*s.back_buffer));
  return 1;
}

int X11PollWindowEvent() { return X11PollEvent(); }

void X11ReleasePlatform() {
  CloseDrawing(g_drawing);
  if (g_x11.display != nullptr) {
    CloseX11Image();
    DestroyX11Window();
    RestoreCloseSignals();
    Disconnect();
  }
  // The reason stays, for whoever asks after the teardown that follows a failed start.
  char reason[sizeof g_x11.failure_reason];
  std::memcpy(reason, g_x11.failure_reason, sizeof reason);
  g_x11 = X11State{};
  std::memcpy(g_x11.failure_reason, reason, sizeof reason);
  g_x11_signalled = 0;
  RestoreXErrorHandlers();
}

const char* X11FailureReason() { return g_x11.failure_reason; }
