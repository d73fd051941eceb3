// The private weston behind the Wayland end-to-end tests and benchmarks. The programs under test
// are separate processes, seen only through weston's output and fed input through its X server.
#include <X11/Xlib.h>
// Xlib first: the project headers only name its types.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/wayland_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The socket's name inside the private runtime directory; nothing else can be there.
constexpr const char* SocketName = "wayland-zirkulon";
constexpr auto WestonStartLimit = 30s;
// The title bar libdecor's cairo plugin draws above the screen area, and its buttons' width.
constexpr int TitleBarHeight = 24, TitleButtonWidth = 32;

void NoteShell(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "xdg_wm_base") == 0) *static_cast<bool*>(data) = true;
}

void IgnoreRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener ShellListener = {NoteShell, IgnoreRemoved};

// Whether weston answers on its socket and already offers windows (its shell is loaded).
bool Serving(const WaylandSession& session) {
  wl_display* display = wl_display_connect((session.runtime_dir + "/" + session.socket).c_str());
  if (display == nullptr) return false;
  bool shell = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &ShellListener, &shell);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && shell;
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

std::string Name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// `base` with each change applied: "NAME=value" replaces or adds, "NAME" removes.
std::vector<std::string> Changed(std::vector<std::string> base,
                                 const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    std::erase_if(base, [&](const std::string& e) { return Name(e) == Name(change); });
    if (change.find('=') != std::string::npos) base.push_back(change);
  }
  return base;
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  return environment;
}

std::vector<std::string> WestonArguments(const WaylandSession& session, bool with_seat,
                                         bool debug) {
  // NOTE: without --idle-time=0 the output sleeps after 300 s, and frame callbacks stop with it.
  std::vector<std::string> argv{
      "weston",
      with_seat ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
      "--use-pixman",
      "--config=" + session.runtime_dir + "/weston.ini",
      "--idle-time=0",
      "--socket=" + session.socket,
      "--width=" + std::to_string(WestonOutputWidth),
      "--height=" + std::to_string(WestonOutputHeight)};
  if (debug) argv.push_back("--debug");
  return argv;
}

// NOTE: weston's own fades would dim the output for a while after it starts, after a window
// maps and when one closes: screenshots would not be exact.
bool WriteConfig(const WaylandSession& session) {
  std::ofstream config(session.runtime_dir + "/weston.ini");
  config << "[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n";
  return config.good();
}

// Whether weston's shell has drawn its panel, the dark bar along the top of the output.
// NOTE: weston places a new window below the panel only once the panel is there; before, the
// window's title bar, close box and all, may land above the output's top edge.
bool PanelShown(const WaylandSession& session) {
  const std::vector<Pixel> output = OutputScreenshot(session);
  if (output.empty()) return false;
  constexpr int PanelMiddleRow = 16, Span = 50;
  for (int x = WestonOutputWidth / 2 - Span; x < WestonOutputWidth / 2 + Span; ++x) {
    const Pixel p = output[PanelMiddleRow * WestonOutputWidth + x];
    for (int shift : {0, 8, 16}) {
      const int channel = (p >> shift) & 0xFF;
      if (channel < 16 || channel > 96) return false;  // black (nothing yet) or background
    }
  }
  return true;
}

}  // namespace

bool StartWeston(WaylandSession& session, bool with_seat, std::string& error, bool debug) {
  std::string pattern = (fs::temp_directory_path() / "zirkulon-wayland-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return error = "cannot make a runtime directory", false;
  session.runtime_dir = pattern;  // mkdtemp makes it 0700, as XDG_RUNTIME_DIR must be
  session.socket = SocketName;
  if (!WriteConfig(session)) return StopWeston(session), error = "cannot write weston.ini", false;
  if (with_seat && !StartXSession(session.x, false, error)) return StopWeston(session), false;
  std::vector<std::string> changes{"WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                   "XDG_RUNTIME_DIR=" + session.runtime_dir};
  changes.push_back(with_seat ? "DISPLAY=" + session.x.display : "DISPLAY");
  session.weston =
      StartCommandWithEnvironment(WestonArguments(session, with_seat, debug),
                                  Changed(OwnEnvironment(), changes), session.runtime_dir + "/log");
  if (session.weston < 0) return StopWeston(session), error = "cannot start weston", false;
  const auto give_up = Clock::now() + WestonStartLimit;
  while (!Serving(session) || (with_seat && !PanelShown(session))) {
    if (Exited(session.weston) || Clock::now() >= give_up) {
      session.weston = -1;
      StopWeston(session);
      return error = "weston did not start", false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void StopWeston(WaylandSession& session) {
  if (session.weston > 0) {
    SignalProcess(session.weston, SIGTERM);
    WaitForExit(session.weston, 5s);
  }
  session.weston = -1;
  StopXSession(session.x);
  if (!session.runtime_dir.empty()) fs::remove_all(session.runtime_dir);
  session.runtime_dir.clear();
}

std::vector<std::string> WaylandEnvironment(const WaylandSession& session,
                                            const std::vector<std::string>& changes) {
  auto environment = Changed(OwnEnvironment(), {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_SOCKET",
                                                "WAYLAND_DISPLAY=" + session.socket,
                                                "XDG_RUNTIME_DIR=" + session.runtime_dir});
  return Changed(environment, changes);
}

pid_t StartOnWayland(const WaylandSession& session, const std::string& path,
                     const std::string& stderr_path) {
  return StartCommandWithEnvironment({path}, WaylandEnvironment(session), stderr_path);
}

std::vector<Pixel> OutputScreenshot(const WaylandSession& session) {
  Display* x = session.x.x;
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, WestonOutputWidth, WestonOutputHeight,
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<Pixel> pixels(WestonOutputWidth * WestonOutputHeight);
  for (int y = 0; y < WestonOutputHeight; ++y) {
    for (int x_ = 0; x_ < WestonOutputWidth; ++x_) {
      const unsigned long p = XGetPixel(image, x_, y);
      const Pixel red = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const Pixel green = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const Pixel blue = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      pixels[y * WestonOutputWidth + x_] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
  XDestroyImage(image);
  return pixels;
}

// NOTE: per column, the number of rows in a row whose last ScreenWidth pixels are all black or
// green; a column reaching ScreenHeight marks a bottom-right corner.
std::optional<Point> FindScreenArea(const std::vector<Pixel>& output) {
  if (output.size() != static_cast<size_t>(WestonOutputWidth * WestonOutputHeight)) return {};
  const Pixel black = PixelFromColour(EraseColour), green = PixelFromColour(DotColour);
  std::vector<int> rows_wide_enough(WestonOutputWidth, 0);
  std::vector<Point> corners;
  for (int y = 0; y < WestonOutputHeight; ++y) {
    int run = 0;
    for (int x = 0; x < WestonOutputWidth; ++x) {
      const Pixel p = output[y * WestonOutputWidth + x];
      run = p == black || p == green ? run + 1 : 0;
      rows_wide_enough[x] = run >= ScreenWidth ? rows_wide_enough[x] + 1 : 0;
      if (rows_wide_enough[x] >= ScreenHeight) corners.push_back({x, y});
    }
  }
  if (corners.size() != 1) return {};
  return Point{corners[0].x - ScreenWidth + 1, corners[0].y - ScreenHeight + 1};
}

std::vector<Pixel> ScreenAreaPixels(const std::vector<Pixel>& output, Point area) {
  std::vector<Pixel> pixels(ScreenPixelCount);
  for (int y = 0; y < ScreenHeight; ++y) {
    const auto row = output.begin() + (area.y + y) * WestonOutputWidth + area.x;
    std::copy(row, row + ScreenWidth, pixels.begin() + y * ScreenWidth);
  }
  return pixels;
}

Point CloseBoxOf(Point area) {
  return {area.x + ScreenWidth - TitleButtonWidth / 2, area.y - TitleBarHeight / 2};
}

// NOTE: weston's x11 backend turns X's pointer motion into relative motion from where it last
// saw the pointer, which drifts from X's; only entering its window sets the place outright. So
// every move leaves the window (to the right of it, on the larger Xvfb screen) and re-enters.
void MovePointer(const WaylandSession& session, Point to) {
  Display* x = session.x.x;
  XTestFakeMotionEvent(x, DefaultScreen(x), WestonOutputWidth + 8, 0, CurrentTime);
  XSync(x, False);
  XTestFakeMotionEvent(x, DefaultScreen(x), to.x, to.y, CurrentTime);
  XSync(x, False);
}

void ClickAt(const WaylandSession& session, Point at) {
  Display* x = session.x.x;
  MovePointer(session, at);
  // NOTE: a pause between the moves and the button, so that the client sees the pointer over
  // its button before the press, as it would from a hand.
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(50ms);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
}
