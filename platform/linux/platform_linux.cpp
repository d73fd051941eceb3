// The Linux programs' platform operations: one binary for Wayland and X11, the display path
// chosen when the screen system starts and every later call forwarded to it, to the Wayland
// client (platform/wayland) or to SDL on X11 (platform/sdl). Drawing is platform/common's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/window_screen.h"
#include "platform/sdl/platform_sdl.h"
#include "platform/wayland/platform_wayland.h"

namespace {

enum class DisplayPath { None, Wayland, X11 };

DisplayPath g_path = DisplayPath::None;
// Why the choice itself failed, where neither path got as far as to say.
char g_failure_reason[256] = "";

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

int UseX11() {
  g_path = DisplayPath::X11;
  return SdlInitScreenSystem();
}

}  // namespace

void StartPlatform() {
  g_path = DisplayPath::None;
  g_failure_reason[0] = '\0';
  SdlStartPlatform();
}

// NOTE: an SDL_VIDEODRIVER naming another driver (the tests' dummy one) is left to SDL; one
// naming wayland means Wayland only. An empty WAYLAND_DISPLAY or DISPLAY counts as unset.
int InitScreenSystem() {
  g_path = DisplayPath::None;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const bool asked_for_wayland = asked != nullptr && std::strstr(asked, "wayland") != nullptr;
  if (Named("SDL_VIDEODRIVER") && !asked_for_wayland) return UseX11();
  const char* wayland = WaylandDisplayName();
  if (wayland == nullptr && !asked_for_wayland) return UseX11();
  if (WaylandInitScreenSystem(wayland != nullptr ? wayland : "wayland-0")) {
    g_path = DisplayPath::Wayland;
    return 1;
  }
  // Where that compositor cannot be used, X11 if there is one; else its shortcoming is the reason.
  std::snprintf(g_failure_reason, sizeof g_failure_reason, "%s", WaylandFailureReason());
  WaylandReleasePlatform();
  if (asked_for_wayland || !Named("DISPLAY")) return 0;
  return UseX11();
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandOpenMainWindow(number, x, y, inner_width, inner_height, title, style);
    case DisplayPath::X11:
      return SdlOpenMainWindow(number, x, y, inner_width, inner_height, title, style);
    default:
      std::snprintf(g_failure_reason, sizeof g_failure_reason, "the screen system is not ready");
      return 0;
  }
}

NativeWindowHandle MainWindowHandle(int number) {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandMainWindowHandle(number);
    case DisplayPath::X11:
      return SdlMainWindowHandle(number);
    default:
      return nullptr;
  }
}

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandOpenScreenInWindow(window, x, y, width, height, auto_stretch, right_offset,
                                       bottom_offset, retrace_sync);
    case DisplayPath::X11:
      return SdlOpenScreenInWindow(window, x, y, width, height, auto_stretch, right_offset,
                                   bottom_offset, retrace_sync);
    default:
      std::snprintf(g_failure_reason, sizeof g_failure_reason, "not the main window");
      return 0;
  }
}

DrawingOutput* ScreenBackBuffer() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandScreenBackBuffer();
    case DisplayPath::X11:
      return SdlScreenBackBuffer();
    default:
      return nullptr;
  }
}

int PresentScreen() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandPresentScreen();
    case DisplayPath::X11:
      return SdlPresentScreen();
    default:
      return 0;
  }
}

int PollWindowEvent() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandPollWindowEvent();
    case DisplayPath::X11:
      return SdlPollWindowEvent();
    default:
      return 0;
  }
}

// NOTE: both are released whatever the path: each is harmless where it never started.
void ReleasePlatform() {
  CloseDrawing(g_drawing);
  WaylandReleasePlatform();
  SdlReleasePlatform();
  g_path = DisplayPath::None;
}

const char* PlatformFailureReason() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandFailureReason();
    case DisplayPath::X11:
      return SdlFailureReason();
    default:
      return g_failure_reason;
  }
}
