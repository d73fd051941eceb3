// The X11 display path's window: its name, class and hints as the desktop entries and window
// managers expect, a fixed 640 x 480 times the desktop's scale, the frame's outer corner where
// asked. Beyond the map nothing here waits for the window manager: its answers arrive through
// the event poll.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_state.h"

namespace {

// The Motif window manager hints, which window managers still read: move and close only; a
// border, a title and a menu, no minimise or maximise box, no sizing border.
constexpr long MotifHasFunctions = 1L << 0, MotifHasDecorations = 1L << 1;
constexpr long MotifFunctionMove = 1L << 2, MotifFunctionClose = 1L << 5;
constexpr long MotifDecorBorder = 1L << 1, MotifDecorTitle = 1L << 3, MotifDecorMenu = 1L << 4;
// How many of the window's own configure events may pass before the window manager's answer
// to the move request counts as lost.
constexpr int PlacementEventsToWatch = 16;
// How long the window's map may take before the program goes on without waiting for it, and
// how often it is looked at meanwhile.
constexpr std::int64_t ViewableWaitNs = 1'000'000'000;
constexpr std::int64_t ViewablePollNs = 1'000'000;
// Property changes for the frame's extents, which a window manager may announce late.
constexpr long WindowEvents =
    ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;

struct RootPoint {
  int x = 0, y = 0;
  bool operator==(const RootPoint&) const = default;
};

xcb_connection_t* Connection() { return XGetXCBConnection(g_x11.display); }

// The most of RESOURCE_MANAGER read, in 32-bit units: far more than any desktop's resources.
constexpr std::uint32_t ResourcesReadLength = 1u << 20;

xcb_get_property_cookie_t AskResources() {
  return xcb_get_property(Connection(), 0, static_cast<xcb_window_t>(g_x11.resource_root),
                          XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, ResourcesReadLength);
}

int DpiOfResources(xcb_get_property_cookie_t cookie) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(Connection(), cookie, nullptr);
  const int dpi = reply != nullptr && reply->format == 8
                      ? X11DpiOfResources(static_cast<const char*>(xcb_get_property_value(reply)),
                                          xcb_get_property_value_length(reply))
                      : X11DpiOfResources("", 0);
  std::free(reply);
  return dpi;
}

// Interns the atoms, notes where the input focus is before the window shows, and reads the
// desktop's DPI, all in one round trip: the requests go out together and the replies are read
// after. Returns the DPI.
int InternAtomsNoteFocusAndReadDpi(X11Atoms& a) {
  static constexpr const char* names[] = {
      "WM_PROTOCOLS",   "WM_DELETE_WINDOW",   "_NET_WM_PING",    "_NET_WM_PID",
      "_NET_WM_NAME",   "UTF8_STRING",        "_MOTIF_WM_HINTS", "_NET_SUPPORTING_WM_CHECK",
      "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "WM_LOCALE_NAME",  "_NET_FRAME_EXTENTS",
      "_NET_WORKAREA"};
  Atom* atoms[] = {
      &a.wm_protocols,  &a.wm_delete_window,  &a.net_wm_ping,    &a.net_wm_pid,
      &a.net_wm_name,   &a.utf8_string,       &a.motif_wm_hints, &a.net_supporting_wm_check,
      &a.net_supported, &a.net_active_window, &a.wm_locale_name, &a.net_frame_extents,
      &a.net_workarea};
  constexpr int Count = sizeof names / sizeof names[0];
  static_assert(Count == sizeof atoms / sizeof atoms[0]);
  xcb_connection_t* connection = Connection();
  xcb_intern_atom_cookie_t cookies[Count];
  for (int i = 0; i < Count; ++i) {
    cookies[i] =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  }
  const xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(connection);
  const xcb_get_property_cookie_t resources = AskResources();
  for (int i = 0; i < Count; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
    *atoms[i] = reply ? reply->atom : None;
    std::free(reply);
  }
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, focus, nullptr);
  g_x11.focus_before = reply ? reply->focus : None;
  std::free(reply);
  return DpiOfResources(resources);
}

xcb_get_property_cookie_t AskRootProperty(Atom property, Atom type) {
  return xcb_get_property(Connection(), 0, g_x11.root, static_cast<xcb_atom_t>(property),
                          static_cast<xcb_atom_t>(type), 0, 1);
}

// Whether the root holds the property asked for, one value of the type asked for.
bool HasOneValue(xcb_get_property_cookie_t cookie) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(Connection(), cookie, nullptr);
  const bool present = reply != nullptr && reply->value_len == 1;
  std::free(reply);
  return present;
}

// The questions whether an EWMH window manager runs: it announces itself on the root and lists
// what it supports. Asked without waiting, so that other questions can share the round trip.
struct WindowManagerQuestion {
  xcb_get_property_cookie_t check, supported;
};

WindowManagerQuestion AskForWindowManager() {
  return {AskRootProperty(g_x11.atoms.net_supporting_wm_check, XA_WINDOW),
          AskRootProperty(g_x11.atoms.net_supported, XA_ATOM)};
}

// NOTE: both replies are read, so that neither waits in the connection for ever.
bool WindowManagerRuns(const WindowManagerQuestion& question) {
  const bool announced = HasOneValue(question.check);
  const bool supports = HasOneValue(question.supported);
  return announced && supports;
}

// Name and class (the program's, as the desktop entries' file names), size and place.
void SetWmProperties(int x, int y, int width, int height, const char* title) {
  Display* display = g_x11.display;
  XSizeHints* size = XAllocSizeHints();
  XWMHints* wm = XAllocWMHints();
  XClassHint* name = XAllocClassHint();
  if (size == nullptr || wm == nullptr || name == nullptr) return;
  size->flags = PMinSize | PMaxSize | USPosition;
  size->x = x, size->y = y;
  size->min_width = size->max_width = width;
  size->min_height = size->max_height = height;
  wm->flags = InputHint | StateHint;
  wm->input = True;
  wm->initial_state = NormalState;
  name->res_name = name->res_class = program_invocation_short_name;
  // NOTE: WM_NAME in Latin-1, as ICCCM has it, without Xlib's locale machinery (about 0.2 MB
  // resident); _NET_WM_NAME carries the title in UTF-8 for managers that read it.
  // NOTE: the properties one by one rather than through XSetWMProperties, which would ask the
  // server for WM_LOCALE_NAME's atom in a round trip of its own.
  XTextProperty text{};
  char* list[] = {const_cast<char*>(title)};
  XStringListToTextProperty(list, 1, &text);
  XSetWMName(display, g_x11.window, &text);
  XSetWMIconName(display, g_x11.window, &text);
  if (text.value) XFree(text.value);
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
    XSetWMClientMachine(display, g_x11.window, &machine);
  }
  XSetWMNormalHints(display, g_x11.window, size);
  XSetWMHints(display, g_x11.window, wm);
  XSetClassHint(display, g_x11.window, name);
  if (const char* locale = std::setlocale(LC_CTYPE, nullptr)) {
    XChangeProperty(display, g_x11.window, g_x11.atoms.wm_locale_name, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(locale),
                    static_cast<int>(std::strlen(locale)));
  }
  XFree(size), XFree(wm), XFree(name);
}

void SetEwmhProperties(const char* title, int style) {
  Display* display = g_x11.display;
  const X11Atoms& a = g_x11.atoms;
  XChangeProperty(display, g_x11.window, a.net_wm_name, a.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
  const long pid = getpid();
  XChangeProperty(display, g_x11.window, a.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const Atom protocols[] = {a.wm_delete_window, a.net_wm_ping};
  XChangeProperty(display, g_x11.window, a.wm_protocols, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(protocols), 2);
  if (!(style & WindowStyleSystemMenu)) return;
  const long hints[5] = {MotifHasFunctions | MotifHasDecorations,
                         MotifFunctionMove | MotifFunctionClose,
                         MotifDecorBorder | MotifDecorTitle | MotifDecorMenu, 0, 0};
  // NOTE: not flushed here: the hints go out in one write with the map request that follows,
  // so whoever sees them can tell that the window has been mapped too.
  XChangeProperty(display, g_x11.window, a.motif_wm_hints, a.motif_wm_hints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

struct ShownWindow {
  bool viewable = false;
  bool window_manager = false;  // an EWMH manager ran when the window showed
};

// Maps the window and waits, at most a second, until it is viewable (a window manager has
// framed and mapped it): a focus given to a window not yet viewable fails. Each look also
// asks whether a window manager runs, in the same round trip.
ShownWindow MapUntilViewable() {
  XMapRaised(g_x11.display, g_x11.window);
  xcb_connection_t* connection = Connection();
  const std::int64_t give_up = MonotonicNs() + ViewableWaitNs;
  for (;;) {
    const xcb_get_window_attributes_cookie_t attributes =
        xcb_get_window_attributes(connection, static_cast<xcb_window_t>(g_x11.window));
    const WindowManagerQuestion question = AskForWindowManager();
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, attributes, nullptr);
    ShownWindow shown{reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE,
                      WindowManagerRuns(question)};
    std::free(reply);
    if (shown.viewable || g_x11.display_lost || MonotonicNs() >= give_up) return shown;
    SleepUntilNs(MonotonicNs() + ViewablePollNs);
  }
}

// The window's top-level ancestor: the window manager's frame, or the window itself.
::Window TopLevel() {
  ::Window window = g_x11.window;
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(g_x11.display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

RootPoint ClientCorner() {
  RootPoint point;
  ::Window child = 0;
  XTranslateCoordinates(g_x11.display, g_x11.window, g_x11.root, 0, 0, &point.x, &point.y, &child);
  return point;
}

// The frame's thickness on each side (left, right, top, bottom) from the window manager's
// _NET_FRAME_EXTENTS; none where it says nothing.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

FrameExtents ReadFrameExtents() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  FrameExtents frame;
  if (XGetWindowProperty(g_x11.display, g_x11.window, g_x11.atoms.net_frame_extents, 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      format == 32 && count == 4) {
    const long* extents = reinterpret_cast<const long*>(data);
    frame = {static_cast<int>(extents[0]), static_cast<int>(extents[1]),
             static_cast<int>(extents[2]), static_cast<int>(extents[3])};
  }
  if (data) XFree(data);
  return frame;
}

// How thick the frame is on the left and at the top.
RootPoint FrameThickness() {
  const FrameExtents frame = ReadFrameExtents();
  return {frame.left, frame.top};
}

// Where the frame's outer corner is: where the top-level window's border begins (a frame may
// have a border of its own), or further out where the manager says its frame is thicker.
// NOTE: a compositing manager (Enlightenment) may draw the title bar itself, outside its
// top-level window, which is only as large as the client area; only the extents it announces
// tell where its frame begins.
RootPoint OuterCorner(RootPoint client) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(g_x11.display, TopLevel(), &attributes)) return {};
  const RootPoint thickness = FrameThickness();
  return {std::min(attributes.x, client.x - thickness.x),
          std::min(attributes.y, client.y - thickness.y)};
}

void RequestMove(X11Placement& p, int x, int y) {
  p.request_x = x;
  p.request_y = y;
  XMoveWindow(g_x11.display, g_x11.window, x, y);
  XFlush(g_x11.display);
}

// Asks the window manager once for the frame's outer corner at the target, without waiting.
// NOTE: the window was made there, which most window managers honour as the frame's corner.
// Asking again reaches those (i3) that place new windows their own way; ICCCM managers take it
// as the frame's corner, others as the client area's, which the answer shows.
void StartPlacement(int x, int y, bool window_manager) {
  X11Placement& p = g_x11.placement;
  p = {};
  p.target_x = x, p.target_y = y;
  if (!window_manager) return;
  p.following = p.awaiting_answer = true;
  p.events_left = PlacementEventsToWatch;
  p.request_serial = XNextRequest(g_x11.display);
  RequestMove(p, x, y);
}

}  // namespace

bool X11CreateWindow(int x, int y, int width, int height, const char* title, int style) {
  Display* display = g_x11.display;
  g_x11.resource_root = RootWindow(display, 0);
  const int dpi = g_x11.dpi = InternAtomsNoteFocusAndReadDpi(g_x11.atoms);
  g_x11.inner_width = width, g_x11.inner_height = height;
  // NOTE: the frame is not known before the window manager has framed the window.
  g_x11.scale = X11ScaleOnMonitor(dpi, {x, y, width, height}, 0, 0);
  width *= g_x11.scale, height *= g_x11.scale;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0;  // black in a TrueColor visual, from the start
  attributes.border_pixel = 0;
  attributes.colormap = g_x11.colormap;
  attributes.event_mask = WindowEvents;
  g_x11.window =
      XCreateWindow(display, g_x11.root, x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, g_x11.depth, InputOutput, g_x11.visual,
                    CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
  if (g_x11.window == 0) return PlatformFail("the X server made no window");
  SetWmProperties(x, y, width, height, title);
  SetEwmhProperties(title, style);
  // A manager that comes later announces itself here, and the desktop its resources.
  XSelectInput(display, g_x11.root, PropertyChangeMask);
  if (g_x11.resource_root != g_x11.root) {
    XSelectInput(display, g_x11.resource_root, PropertyChangeMask);
  }
  return true;
}

// NOTE: the focus was noted with the atoms, before anything of the window reached the window
// manager.
void X11ShowWindow(int x, int y) {
  g_x11.focus_lost = false;
  const ShownWindow shown = MapUntilViewable();
  StartPlacement(x, y, shown.window_manager);
  if (g_x11.placement.awaiting_answer || !shown.viewable) return;  // decided on the answer
  // With no window manager about, no one else gives the window the focus.
  // NOTE: one that starts meanwhile may unmap the window to frame it, which fails the request:
  // no fault of ours, so it goes unreported, and nothing waits to learn of it.
  X11IgnoreFailureOfNextRequest();
  XSetInputFocus(g_x11.display, g_x11.window, RevertToParent, CurrentTime);
}

void X11DestroyWindow() {
  if (g_x11.window == 0) return;
  if (!g_x11.display_lost) XDestroyWindow(g_x11.display, g_x11.window);
  g_x11.window = 0;
  g_x11.placement = {};
}

// NOTE: a placement still being followed takes the new manager's answers as they come, unless
// the manager took over after the server had the move request: then the request reached the
// window before the manager did, and is asked again. The focus waits as it did.
void X11PlaceAgain(unsigned long serial) {
  X11Placement& p = g_x11.placement;
  if ((p.following || p.awaiting_answer) && serial < p.request_serial) return;
  const bool awaiting = p.awaiting_answer;
  StartPlacement(p.target_x, p.target_y, WindowManagerRuns(AskForWindowManager()));
  p.awaiting_answer = awaiting && p.awaiting_answer;
}

namespace {

// Judges where the frame is now against the target, and asks for a move where the window
// manager's answer calls for one.
void JudgePlacement(X11Placement& p) {
  // NOTE: the frame and the client area are read in separate round trips; a manager moving
  // the frame between them (i3 taking the window over on a busy machine) gives a corner and a
  // client area that never were together, and a correction made from them goes astray. A frame
  // that moved while they were read waits for the next event.
  const RootPoint client = ClientCorner(), corner = OuterCorner(client);
  if (OuterCorner(ClientCorner()) != corner) return;
  const RootPoint target{p.target_x, p.target_y}, request{p.request_x, p.request_y};
  if (corner == target) {
    p.following = false;
    p.done_at_target = true;
  } else if (client == request && p.corrections == 0) {
    // A manager that put the client area where the frame was asked for: ask once more, moved
    // by the frame's thickness. Any other state is not yet the answer.
    ++p.corrections;
    RequestMove(p, p.request_x + target.x - corner.x, p.request_y + target.y - corner.y);
  } else if (corner == request && p.corrections == 1) {
    // A manager that put the frame where the correction asked: that correction was made from
    // a frame caught while the manager was still placing it (i3 taking the window over, on a
    // busy machine). The frame's place is what it honours, so ask for the target itself.
    ++p.corrections;
    RequestMove(p, target.x, target.y);
  } else if (--p.events_left <= 0 || (p.corrections > 0 && client == request)) {
    p.following = false;
  }
}

}  // namespace

bool X11FollowPlacement(const XConfigureEvent& event) {
  X11Placement& p = g_x11.placement;
  // NOTE: an event carries the number of our last request the server had seen when it was
  // made, so one from the window manager at or after the move request's is its answer: made
  // after it took in everything it got before, a user's click too.
  const bool first_answer = p.awaiting_answer && event.serial >= p.request_serial;
  if (first_answer) p.awaiting_answer = false;
  if (p.following) JudgePlacement(p);
  return first_answer;
}

// NOTE: a manager that announces its frame only after it placed the window (Enlightenment,
// and on a busy machine also one started before the window) left a placement that looked done,
// the frame's corner then being the client area's. Unless the window moved since, the answer
// is judged again with the frame's new extents.
bool X11FollowFrameExtents() {
  X11Placement& p = g_x11.placement;
  if (!p.done_at_target || ClientCorner() != RootPoint{p.request_x, p.request_y}) return false;
  p.done_at_target = false;
  p.following = true;
  p.events_left = PlacementEventsToWatch;
  JudgePlacement(p);
  return true;
}

void X11SetFixedSize(int width, int height) {
  XSizeHints* size = XAllocSizeHints();
  if (size == nullptr) return;
  // NOTE: the hints first, so that the manager allows the new size when it is asked for.
  size->flags = PMinSize | PMaxSize;
  size->min_width = size->max_width = width;
  size->min_height = size->max_height = height;
  XSetWMNormalHints(g_x11.display, g_x11.window, size);
  XFree(size);
  XResizeWindow(g_x11.display, g_x11.window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
}

void X11FrameSize(int& width, int& height) {
  const FrameExtents frame = ReadFrameExtents();
  width = frame.left + frame.right;
  height = frame.top + frame.bottom;
}

int X11ReadDpi() { return DpiOfResources(AskResources()); }
