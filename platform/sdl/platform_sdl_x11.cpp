// X11 details of the SDL display path that SDL does not offer: X errors that never end the program,
// the frame with a close box only, the X screen and visual, showing the window, its place under a
// window manager, and the input focus. Beyond the window's map, nothing here waits for the
// window manager: its answers arrive through the event poll.
#include "platform/sdl/platform_sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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
// How long the window's map may take before the program goes on without waiting for it, and
// how often it is looked at meanwhile.
constexpr auto ViewableWait = std::chrono::seconds(1);
constexpr auto ViewablePoll = std::chrono::milliseconds(1);

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

// The placement asked for, followed until the window manager has answered it.
struct Placement {
  bool following = false;
  bool corrected = false;
  // Until the first event the window manager sent after it got the move request.
  bool awaiting_answer = false;
  unsigned long request_serial = 0;  // of the first move request
  int events_left = 0;
  int target_x = 0, target_y = 0;    // where the frame's outer corner belongs
  int request_x = 0, request_y = 0;  // the position last asked for
  X11Window x;
};

Placement g_placement;
// The input focus before the window was shown, and whether the window lost the focus since.
::Window g_focus_before = 0;
bool g_focus_lost = false;

// --- X errors ---------------------------------------------------------------------------

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);

bool g_handlers_installed = false;
ErrorHandler g_replaced_error_handler = nullptr;
IoErrorHandler g_replaced_io_error_handler = nullptr;
bool g_error_reported = false;
// The one trap: errors on this display from requests at or after the mark are only noted.
Display* g_trap_display = nullptr;
unsigned long g_trap_mark = 0;
bool g_trap_failed = false;

// NOTE: Xlib's own handler, which SDL's chains to, ends the process on any failed request: a
// focus given a moment too early, a window a window manager destroyed meanwhile. Neither is a
// reason to stop the demo. Called with the display unlocked; makes no request.
int NoteXError(Display* display, XErrorEvent* error) {
  if (display == g_trap_display && error->serial >= g_trap_mark) {
    g_trap_failed = true;
    return 0;
  }
  if (g_error_reported) return 0;
  g_error_reported = true;
  char text[96] = "", number[16], request[64] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::snprintf(number, sizeof number, "%d", error->request_code);
  XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
  std::fprintf(stderr,
               "%s: ignored a failed X request: %s in request %d.%d%s%s%s (any more "
               "are not reported)\n",
               program_invocation_short_name, text, error->request_code, error->minor_code,
               request[0] ? " (" : "", request, request[0] ? ")" : "");
  return 0;
}

// NOTE: ends the process at once, as Xlib would after it returns, but with our own line; _exit
// rather than exit, since handlers run at exit could wait on the X connection that is gone.
// Nothing outlives the process: the shared-memory segments of the screen are marked for removal
// as soon as the server has attached them.
int EndOnLostDisplay(Display* display) {
  const int error = errno;
  char line[256];
  const char* name = DisplayString(display);
  const bool closed = error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN;
  const int length =
      closed ? std::snprintf(line, sizeof line,
                             "%s: lost the display: the X server on %s closed the connection\n",
                             program_invocation_short_name, name)
             : std::snprintf(line, sizeof line,
                             "%s: lost the display: the connection to the X server on %s failed "
                             "(%s)\n",
                             program_invocation_short_name, name, std::strerror(error));
  if (length > 0) {
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, line, std::min<std::size_t>(length, sizeof line - 1));
  }
  _exit(1);
}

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

// X events reach the event filter only while something here follows them.
void FollowXEventsWhileNeeded() {
  const bool needed = g_placement.following || g_placement.awaiting_answer;
  SDL_EventState(SDL_SYSWMEVENT, needed ? SDL_ENABLE : SDL_DISABLE);
}

void StopFollowing() {
  g_placement.following = false;
  FollowXEventsWhileNeeded();
}

bool IsOwnConfigureEvent(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& event = message->msg.x11.event;
  return event.type == ConfigureNotify && event.xconfigure.window == g_placement.x.window;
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

// Whether the event says `window` lost the input focus to another window: not to one inside
// it, and not only for a grab, which gives it back.
bool LostFocus(const XEvent& event, ::Window window) {
  return event.type == FocusOut && event.xfocus.window == window &&
         event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer &&
         event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab;
}

struct FocusOutSeen {
  ::Window window;
  bool seen;
};

// Looks at a queued event and leaves it queued, for SDL to handle as usual.
Bool NoteFocusOut(Display*, XEvent* event, XPointer context) {
  auto* watch = reinterpret_cast<FocusOutSeen*>(context);
  if (LostFocus(*event, watch->window)) watch->seen = true;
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

// Looks where the frame's corner is now, after one of the window's configure events.
void FollowCorner(Placement& p) {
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

}  // namespace

void KeepRunningOnXErrors() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  g_error_reported = false;
  g_replaced_error_handler = XSetErrorHandler(NoteXError);
  g_replaced_io_error_handler = XSetIOErrorHandler(EndOnLostDisplay);
}

void RestoreXErrorHandlers() {
  if (!g_handlers_installed) return;
  g_handlers_installed = false;
  XSetErrorHandler(g_replaced_error_handler);
  XSetIOErrorHandler(g_replaced_io_error_handler);
}

unsigned long TrapXErrors(Display* display) {
  g_trap_display = display;
  g_trap_mark = NextRequest(display);
  g_trap_failed = false;
  return g_trap_mark;
}

bool XRequestsFailed(Display* display, unsigned long mark) {
  XSync(display, False);
  const bool failed = g_trap_display == display && g_trap_mark == mark && g_trap_failed;
  g_trap_display = nullptr;
  g_trap_failed = false;
  return failed;
}

void AskForCloseBoxOnly(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return;
  const long hints[5] = {MotifHasFunctions | MotifHasDecorations,
                         MotifFunctionMove | MotifFunctionClose,
                         MotifDecorBorder | MotifDecorTitle | MotifDecorMenu, 0, 0};
  const Atom motif = XInternAtom(x.display, "_MOTIF_WM_HINTS", False);
  // NOTE: not flushed here: the hints go out in one write with the map request that follows,
  // so whoever sees them can tell that the window has been mapped too.
  XChangeProperty(x.display, x.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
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
  g_placement = {};
  g_focus_before = 0;
  g_focus_lost = false;
  X11Window x;
  if (!GetX11Window(window, x)) return;
  int revert = 0;
  XGetInputFocus(x.display, &g_focus_before, &revert);
  XSetWindowBackground(x.display, x.window, BlackBackground);
}

bool MapUntilViewable(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return true;
  // NOTE: SDL_ShowWindow maps the window and waits for it to be mapped; where SDL saw no window
  // manager when it started (one that starts beside the program may not have announced itself
  // yet), it then gives the window the focus at once. A window manager maps the window before
  // its frame, and the focus given to a window that is not yet viewable fails. So the window is
  // mapped here, and SDL_ShowWindow called once it is viewable; where it takes longer than a
  // window manager ever should, SDL learns of the map from its events, and the program goes on.
  XMapRaised(x.display, x.window);
  const auto give_up = std::chrono::steady_clock::now() + ViewableWait;
  for (;;) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.display, x.window, &attributes) &&
        attributes.map_state == IsViewable) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(ViewablePoll);
  }
}

void PlaceOuterCorner(SDL_Window* window, int x, int y) {
  g_placement = {};
  if (!GetX11Window(window, g_placement.x) || !WindowManagerFramesWindows(window)) return;
  // NOTE: the window was made at (x, y), which most window managers honour as the frame's
  // corner. Asking again reaches those (i3) that place new windows their own way; ICCCM
  // managers take it as the frame's corner, others as the client area's, which the answer shows.
  g_placement.following = true;
  g_placement.awaiting_answer = true;
  g_placement.events_left = PlacementEventsToWatch;
  g_placement.target_x = x;
  g_placement.target_y = y;
  g_placement.request_serial = NextRequest(g_placement.x.display);
  FollowXEventsWhileNeeded();
  RequestMove(g_placement, x, y);
}

bool PlacementAnswerAwaited() { return g_placement.awaiting_answer; }

bool FocusMovedElsewhere(SDL_Window* window) {
  X11Window x;
  if (!GetX11Window(window, x)) return false;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.display, &focus, &revert);  // also reads the events sent so far
  if (g_focus_lost || FocusWasTakenAway(x)) return true;
  if (focus == g_focus_before || focus == None || focus == PointerRoot) return false;
  // The window manager may give the focus to its frame around this window.
  return !IsAncestorOrSelf(x.display, focus, x.window);
}

bool NoteXEvent(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return false;
  if (g_placement.awaiting_answer && LostFocus(message->msg.x11.event, g_placement.x.window)) {
    g_focus_lost = true;
  }
  return IsOwnConfigureEvent(message);
}

bool FollowPlacement(const SDL_SysWMmsg* message) {
  if (!IsOwnConfigureEvent(message)) return false;
  Placement& p = g_placement;
  // NOTE: an event carries the number of our last request the server had seen when it was
  // made, so one from the window manager at or after the move request's is its answer: made
  // after it took in everything it got before, a user's click too.
  const bool first_answer =
      p.awaiting_answer && message->msg.x11.event.xany.serial >= p.request_serial;
  if (first_answer) {
    p.awaiting_answer = false;
    FollowXEventsWhileNeeded();
  }
  if (p.following) FollowCorner(p);
  return first_answer;
}
