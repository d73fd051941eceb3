// The Linux programs' platform operations: one binary for Wayland and X11, both display paths
// linked in. The path is chosen once, when the screen system starts; its connect function fills
// the table, and every later operation goes through it. Drawing is platform/common's.
#include <cstdlib>

#include "platform/common/platform_report.h"
#include "platform/common/window_screen.h"
#include "platform/linux/display_path.h"
#include "platform/wayland/platform_wayland.h"
#include "platform/x11/platform_x11.h"

namespace {

// The operations before a path has started: each fails, or gives nothing, as documented.
int UnstartedOpenMainWindow(int, int, int, int, int, const char*, int) {
  return PlatformFail("the screen system is not ready");
}
NativeWindowHandle UnstartedMainWindowHandle(int) { return nullptr; }
int UnstartedOpenScreenInWindow(NativeWindowHandle, int, int, int, int, bool, int, int, bool) {
  return PlatformFail("not the main window");
}
DrawingOutput* UnstartedScreenBackBuffer() { return nullptr; }
int UnstartedPresentScreen() { return 0; }
int UnstartedPollWindowEvent() { return 0; }
void UnstartedReleasePlatform() {}

constexpr DisplayPath NoPath = ZIRKULON_DISPLAY_PATH(Unstarted);

DisplayPath g_path = NoPath;

// An empty variable names nothing, as an unset one does.
const char* Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Where the compositor cannot be used, X11 if there is one; else its shortcoming is the reason.
int ConnectWaylandOrX11(const char* compositor) {
  if (ConnectWayland(compositor, g_path)) return 1;
  g_path.release_platform();
  g_path = NoPath;
  if (Named("DISPLAY") == nullptr) return 0;
  return ConnectX11(std::getenv("DISPLAY"), g_path);
}

}  // namespace

void StartPlatform() {
  g_path = NoPath;
  ClearPlatformFailure();
}

int InitScreenSystem() {
  g_path.release_platform();
  g_path = NoPath;
  ClearPlatformFailure();
  const char* compositor = Named("WAYLAND_DISPLAY");
  // NOTE: DISPLAY as it is, so that an empty one is told apart from an unset one.
  return compositor != nullptr ? ConnectWaylandOrX11(compositor)
                               : ConnectX11(std::getenv("DISPLAY"), g_path);
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  return g_path.open_main_window(number, x, y, inner_width, inner_height, title, style);
}

NativeWindowHandle MainWindowHandle(int number) { return g_path.main_window_handle(number); }

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  return g_path.open_screen_in_window(window, x, y, width, height, auto_stretch, right_offset,
                                      bottom_offset, retrace_sync);
}

DrawingOutput* ScreenBackBuffer() { return g_path.screen_back_buffer(); }

int PresentScreen() { return g_path.present_screen(); }

int PollWindowEvent() { return g_path.poll_window_event(); }

void ReleasePlatform() {
  CloseDrawing(g_drawing);
  g_path.release_platform();
  g_path = NoPath;
}

// The shell runs the frame loop itself here.
bool PlatformRunsFrames(int (*)(), int (*)()) { return false; }
