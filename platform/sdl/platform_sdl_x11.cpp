// X11 details of the SDL display path that SDL does not offer: the frame with a close box
// only, the X screen and visual, the window's place under a window manager, and the focus.
// Nothing here waits for the window manager: its answers arrive through the event poll.
#include "platform/sdl/platform_sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The Motif window manager hints, which window managers still read for this request.
constexpr long MotifHasFunctions = 1L << 0, MotifHasDecorations = 1L << 1;
constexpr long MotifFunctionMove = 1L << 2, MotifFunctionClose = 1L << 5;
constexpr long MotifDecorBorder = 1L << 1, MotifDecorTitle = 1L << 3, MotifDecorMenu = 1L << 4;
// Pixel 0 of a TrueColor visual.
constexpr unsigned long BlackBackground = 0;
// How many of the window's own configure events may pass before the window manager's answer
// to the move request counts as lost.
constexpr int PlacementEventsToWatch = 16;

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

// The placement asked for, followed until the window manager has answered it.
struct Placement {
  bool following = false;
  bool corrected = false;
  int events_left = 0;
  int target_x = 0, target_y = 0;    // where the frame's outer corner belongs
  int request_x = 0, request_y = 0;  // the position last asked for
  X11Window x;
};

Placement g_placement;
// The input focus before the window was shown.
::Window g_focus_before = 0;

bool GetX11Window(SDL_Window* window, X11Window& x) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  x = {info.info.x11.display, info.info.x11.window};
  return true;
}

bool OnX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

bool RootHasProperty(Display* display, const char* name, Atom type) {
  const Atom property = XInternAtom(display, name, False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const bool present =
      XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, type, &actual,
                         &format, &count, &left, &data) == Success &&
      count == 1;
  if (data) XFree(data);
  return present;
}

// The window's top-level ancestor: the window manager's frame, or the window itself.
::Window TopLevelOf(Display* display, ::Window window) {
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

struct RootPoint {
  int x = 0, y = 0;
  bool operator==(const RootPoint&) const = default;
};

RootPoint RootPositionOf(Display* display, ::Window window) {
  RootPoint point;
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &point.x, &point.y,
                        &child);
  return point;
}

// Where a top-level window's border begins: a frame may have a border of its own.
RootPoint OuterCornerOf(Display* display, ::Window top_level) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, top_level, &attributes)) return {};
  return {attributes.x, attributes.y};
}

void RequestMove(Placement& placement, int x, int y) {
  placement.request_x = x;
  placement.request_y = y;
  XMoveWindow(placement.x.display, placement.x.window, x, y);
  XFlush(placement.x.display);
}

void StopFollowing() {
  g_placement.following = false;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

bool IsAncestorOrSelf(Display* display, ::Window candidate, ::Window window) {
  for (;;) {
    if (window == candidate) return true;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == 0 || window == root) return false;
    window = parent;
  }
}

struct FocusOutSeen {
  ::Window window;
  bool seen;
};

// Looks at a queued event and leaves it queued, for SDL to handle as usual.
Bool NoteFocusOut(Display*, XEvent* event, XPointer context) {
  auto* watch = reinterpret_cast<FocusOutSeen*>(context);
  if (event->type == FocusOut && event->xfocus.window == watch->window &&
      event->xfocus.detail != NotifyInferior && event->xfocus.detail != NotifyPointer) {
    watch->seen = true;
  }
  return False;
}

// Whether the window got the focus and lost it again: a user clicked elsewhere, perhaps back
// on the window that had it before.
bool FocusWasTakenAway(const X11Window& x) {
  FocusOutSeen watch{x.window, false};
  XEvent unused;
  XCheckIfEvent(x.display, &unused, NoteFocusOut, reinterpret_cast<XPointer>(&watch));
  return watch.seen;
}

}  // namespace

void AskForCloseBoxOnly(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return;
  const long hints[5] = {MotifHasFunctions | MotifHasDecorations,
                         MotifFunctionMove | MotifFunctionClose,
                         MotifDecorBorder | MotifDecorTitle | MotifDecorMenu, 0, 0};
  const Atom motif = XInternAtom(x.display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(x.display, x.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
  XFlush(x.display);
}

bool WindowManagerFramesWindows(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return true;
  // An EWMH window manager announces itself on the root window and lists what it supports.
  return RootHasProperty(x.display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) &&
         RootHasProperty(x.display, "_NET_SUPPORTED", XA_ATOM);
}

void UseTheScreenDisplayNames() {
  // NOTE: SDL's RandR path lists the monitors of every X screen at the same desktop place and
  // so puts every window on screen 0. Without it SDL sees only the screen DISPLAY names.
  const char* display = std::getenv("DISPLAY");
  const char* colon = display ? std::strrchr(display, ':') : nullptr;
  const char* dot = colon ? std::strchr(colon, '.') : nullptr;
  if (dot != nullptr && std::atoi(dot + 1) > 0) SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
}

void ChooseExactColourVisual() {
  if (!OnX11()) return;
  // NOTE: SDL prefers a DirectColor visual and fills its colormap with a ramp that does not
  // hit 0 and full scale on 16-bit screens: black would show as (8, 0, 8).
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  XVisualInfo info{};
  if (XMatchVisualInfo(display, screen, DefaultDepth(display, screen), TrueColor, &info)) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", info.visualid);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
  }
  XCloseDisplay(display);
}

void PrepareToShow(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return;
  int revert = 0;
  XGetInputFocus(x.display, &g_focus_before, &revert);
  XSetWindowBackground(x.display, x.window, BlackBackground);
}

void PlaceOuterCorner(SDL_Window* window, int x, int y) {
  g_placement = {};
  if (!GetX11Window(window, g_placement.x) || !WindowManagerFramesWindows(window)) return;
  // NOTE: the window was made at (x, y), which most window managers honour as the frame's
  // corner. Asking again reaches those (i3) that place new windows their own way; ICCCM
  // managers take it as the frame's corner, others as the client area's, which the answer shows.
  g_placement.following = true;
  g_placement.events_left = PlacementEventsToWatch;
  g_placement.target_x = x;
  g_placement.target_y = y;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  RequestMove(g_placement, x, y);
}

bool FocusMovedElsewhere(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return false;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.display, &focus, &revert);  // also reads the events sent so far
  if (FocusWasTakenAway(x)) return true;
  if (focus == g_focus_before || focus == None || focus == PointerRoot) return false;
  // The window manager may give the focus to its frame around this window.
  return !IsAncestorOrSelf(x.display, focus, x.window);
}

bool IsPlacementAnswer(const SDL_SysWMmsg* message) {
  if (!g_placement.following || message == nullptr || message->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& event = message->msg.x11.event;
  return event.type == ConfigureNotify && event.xconfigure.window == g_placement.x.window;
}

void FollowPlacement(const SDL_SysWMmsg* message) {
  if (!IsPlacementAnswer(message)) return;
  Placement& p = g_placement;
  Display* display = p.x.display;
  const RootPoint corner = OuterCornerOf(display, TopLevelOf(display, p.x.window));
  const RootPoint client = RootPositionOf(display, p.x.window);
  const RootPoint target{p.target_x, p.target_y}, request{p.request_x, p.request_y};
  if (corner == target) return StopFollowing();
  // A manager that put the client area where the frame was asked for: ask once more, moved
  // by the frame's thickness. Any other state is not yet the answer.
  if (client == request && !p.corrected) {
    p.corrected = true;
    RequestMove(p, p.request_x + target.x - corner.x, p.request_y + target.y - corner.y);
    return;
  }
  if (--p.events_left <= 0 || (p.corrected && client == request)) StopFollowing();
}
