// The web backend: the platform operations in a browser page, as WebAssembly. The back buffer is
// the canvas's image; the browser runs the frame loop, calling the shell's frame pass at each of
// its animation frames (its display refresh), and a present puts the box that changed on the
// canvas there and then.
#include <emscripten.h>

#include <cstdint>

#include "platform/common/platform_report.h"
#include "platform/common/window_close.h"
#include "platform/common/window_screen.h"
#include "platform/web/platform_web_page.h"

namespace {

bool g_page_ready = false;
bool g_window_open = false;
bool g_screen_open = false;
// The shell's frame pass and teardown, which the animation frames call.
int (*g_pass)() = nullptr;
int (*g_finish)() = nullptr;
int Fail(const char* reason) { return PlatformFailWith(reason); }

// Puts the box of the back buffer on the canvas; false when the canvas would not take it.
// NOTE: the back buffer holds its pixels in the canvas's byte order (ZIRKULON_PIXELS_RGBA), and
// the canvas's image is a view on it, so this copies the box once, in the browser.
bool ShowBox(const PixelBox& box) {
  if (box.Empty()) return true;
  return PagePutBox(box.left, box.top, box.right - box.left, box.bottom - box.top);
}

constexpr const char* CanvasRefusedImage = "the canvas does not take the screen's image";

}  // namespace

// One animation frame: one pass; after the close, the teardown and the program's exit with its
// status (which the page is told through Module.onExit).
extern "C" EMSCRIPTEN_KEEPALIVE void ZirkulonAnimationFrame() {
  if (g_pass() == WindowCloseEvent) emscripten_force_exit(g_finish());
}

void StartPlatform() {
  ClearPlatformFailure();
  ForgetWindowClose();
}

int InitScreenSystem() {
  if (!PageHas2dCanvas()) return Fail("this browser gives no 2D canvas context");
  if (!PageHasAnimationFrames()) return Fail("this browser gives no animation frames");
  g_page_ready = true;
  return 1;
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  if (!MainWindowMayOpen(g_page_ready, number, g_window_open)) return 0;
  // NOTE: the page is the desktop: the window always sits at its top-left corner, with a title
  // bar and close box whatever the style asks.
  (void)x, (void)y, (void)style;
  if (!PageOpenWindow(title, inner_width, inner_height)) return Fail("the page has no body");
  g_window_open = true;
  return 1;
}

NativeWindowHandle MainWindowHandle(int number) {
  return number == MainWindowNumber && g_window_open ? &g_window_open : nullptr;
}

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  if (window == nullptr || window != &g_window_open) return Fail("not the main window");
  if (g_screen_open) return Fail("the screen is already open");
  if (x != 0 || y != 0 || width != ScreenWidth || height != ScreenHeight || auto_stretch ||
      right_offset || bottom_offset) {
    return Fail("only an unstretched 640 x 480 screen at the client area's corner is supported");
  }
  // The browser paints on its animation frames only: presents are always in step with them.
  (void)retrace_sync;
  const auto* rgba = reinterpret_cast<const std::uint8_t*>(g_back_buffer.pixels.data());
  if (const char* reason = PageOpenCanvas(rgba, ScreenWidth, ScreenHeight)) return Fail(reason);
  ClearOutput(g_back_buffer);
  if (!ShowBox(TakeChangedBox(g_back_buffer))) return Fail(CanvasRefusedImage);
  g_screen_open = true;
  return 1;
}

DrawingOutput* ScreenBackBuffer() { return g_screen_open ? &g_back_buffer : nullptr; }

// NOTE: a present comes within an animation frame's callback, before the browser paints: what
// the page shows is always a whole frame, and the browser's pacing is the retrace wait. A canvas
// that stops taking it is the display lost: the close is queued with the reason.
int PresentScreen() {
  if (!g_screen_open || g_drawing.open != nullptr) return 0;
  if (ShowBox(TakeChangedBox(g_back_buffer))) return 1;
  Fail(CanvasRefusedImage);
  QueueWindowClose();
  return 0;
}

int PollWindowEvent() {
  if (TakeWindowClose()) return WindowCloseEvent;
  const int message = PageTakeMessage();
  // A click on the close box leaves the window open and only queues the event.
  if (message == WebCloseBoxMessage) QueueWindowClose();
  return message;
}

// NOTE: the runtime stays when main's stack ends here, for the animation frames to call the pass.
bool PlatformRunsFrames(int (*pass)(), int (*finish)()) {
  g_pass = pass;
  g_finish = finish;
  PageRunAnimationFrames();
  emscripten_exit_with_live_runtime();
}

void ShowUserLine(const char* line) { PageShowLine(line); }

void ReleasePlatform() {
  CloseDrawing(g_drawing);
  PageRemoveCanvas();
  g_screen_open = false;
  PageRemoveWindow();
  g_window_open = false;
  ForgetWindowClose();
  g_page_ready = false;
}
