// The Linux programs' platform operations: one binary for Wayland and X11, the display path
// chosen when the screen system starts and every later call forwarded to it, to the Wayland
// client (platform/wayland, linked in) or to SDL on X11 (platform/sdl, a module loaded only
// then). Drawing is platform/common's.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/window_screen.h"
#include "platform/sdl/platform_sdl.h"
#include "platform/wayland/platform_wayland.h"

namespace {

enum class DisplayPath { None, Wayland, X11 };

DisplayPath g_path = DisplayPath::None;
// The X11 path's operations, once its module is loaded; it stays loaded until the end.
const SdlDisplayPath* g_x11 = nullptr;
// Why the choice itself failed, where neither path got as far as to say.
char g_failure_reason[256] = "";

int Fail(const char* reason, const char* detail = "") {
  std::snprintf(g_failure_reason, sizeof g_failure_reason, "%s%.160s", reason, detail);
  return 0;
}

// Loads the X11 path's module, found beside the program as it is installed (and as the build
// tree mirrors it): ZIRKULON_X11_MODULE is its path relative to the program's directory.
bool LoadX11Path() {
  if (g_x11 != nullptr) return true;
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return Fail("cannot find the program's own file"), false;
  program[length] = '\0';
  char module[PATH_MAX + 64];
  const char* slash = std::strrchr(program, '/');
  std::snprintf(module, sizeof module, "%.*s/%s", static_cast<int>(slash - program), program,
                ZIRKULON_X11_MODULE);
  void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail("cannot load the X11 display path: ", dlerror()), false;
  using Entry = const SdlDisplayPath* (*)(DrawingOutput*, DrawingContext*);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, SdlDisplayPathEntry));
  if (entry == nullptr) return Fail("the X11 display path has no entry: ", module), false;
  g_x11 = entry(&g_back_buffer, &g_drawing);
  return true;
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

int UseX11() {
  if (!LoadX11Path()) return 0;
  g_path = DisplayPath::X11;
  g_x11->start_platform();
  return g_x11->init_screen_system();
}

}  // namespace

void StartPlatform() {
  g_path = DisplayPath::None;
  g_failure_reason[0] = '\0';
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
  Fail(WaylandFailureReason());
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
      return g_x11->open_main_window(number, x, y, inner_width, inner_height, title, style);
    default:
      return Fail("the screen system is not ready");
  }
}

NativeWindowHandle MainWindowHandle(int number) {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandMainWindowHandle(number);
    case DisplayPath::X11:
      return g_x11->main_window_handle(number);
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
      return g_x11->open_screen_in_window(window, x, y, width, height, auto_stretch, right_offset,
                                          bottom_offset, retrace_sync);
    default:
      return Fail("not the main window");
  }
}

DrawingOutput* ScreenBackBuffer() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandScreenBackBuffer();
    case DisplayPath::X11:
      return g_x11->screen_back_buffer();
    default:
      return nullptr;
  }
}

int PresentScreen() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandPresentScreen();
    case DisplayPath::X11:
      return g_x11->present_screen();
    default:
      return 0;
  }
}

int PollWindowEvent() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandPollWindowEvent();
    case DisplayPath::X11:
      return g_x11->poll_window_event();
    default:
      return 0;
  }
}

// NOTE: both are released whatever the path: each is harmless where it never started.
void ReleasePlatform() {
  CloseDrawing(g_drawing);
  WaylandReleasePlatform();
  if (g_x11 != nullptr) g_x11->release_platform();
  g_path = DisplayPath::None;
}

const char* PlatformFailureReason() {
  switch (g_path) {
    case DisplayPath::Wayland:
      return WaylandFailureReason();
    case DisplayPath::X11:
      return g_x11->failure_reason();
    default:
      return g_failure_reason;
  }
}
