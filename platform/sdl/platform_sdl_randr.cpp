// RandR details of the X11 path on SDL: which CRTC shows the window, the exact refresh rate of its
// mode, and the notifications that it changed.
#include "platform/sdl/platform_sdl_randr.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/sdl/platform_sdl_pacing.h"
#include "platform/sdl/platform_sdl_x11.h"

namespace {

// Our own connection to the X server, on which RandR reports mode and monitor changes; null
// where nothing is watched.
Display* g_watch = nullptr;
// The first RandR event number on that connection.
int g_randr_event_base = 0;

double ModeHz(const XRRModeInfo& mode) {
  return ModeRefreshHz({mode.dotClock, mode.hTotal, mode.vTotal,
                        (mode.modeFlags & RR_DoubleScan) != 0,
                        (mode.modeFlags & RR_Interlace) != 0});
}

struct Rect {
  int x, y, w, h;
};

long OverlapArea(const Rect& a, const XRRCrtcInfo& crtc) {
  const long w = std::min<long>(a.x + a.w, crtc.x + crtc.width) - std::max<long>(a.x, crtc.x);
  const long h = std::min<long>(a.y + a.h, crtc.y + crtc.height) - std::max<long>(a.y, crtc.y);
  return w > 0 && h > 0 ? w * h : 0;
}

double ModeHzById(const XRRScreenResources& resources, RRMode id) {
  for (int i = 0; i < resources.nmode; ++i) {
    if (resources.modes[i].id == id) return ModeHz(resources.modes[i]);
  }
  return 0;
}

// The rate of the active CRTC that shows most of `window`; the first one where it shows none.
double RateOfCrtcShowing(Display* display, XRRScreenResources& resources, const Rect& window) {
  double hz = 0;
  long best = -1;
  for (int i = 0; i < resources.ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, &resources, resources.crtcs[i]);
    if (crtc == nullptr) continue;
    const long area = crtc->mode != 0 ? OverlapArea(window, *crtc) : -1;
    if (area > best) best = area, hz = ModeHzById(resources, crtc->mode);
    XRRFreeCrtcInfo(crtc);
  }
  return hz;
}

Display* X11Display(SDL_Window* window, ::Window* x_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  if (x_window) *x_window = info.info.x11.window;
  return info.info.x11.display;
}

}  // namespace

double MonitorRefreshHz(SDL_Window* window) {
  Display* display = X11Display(window, nullptr);
  int event_base = 0, error_base = 0;
  if (display == nullptr || !XRRQueryExtension(display, &event_base, &error_base)) return 0;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (resources == nullptr) return 0;
  Rect rect{};
  SDL_GetWindowPosition(window, &rect.x, &rect.y);
  SDL_GetWindowSize(window, &rect.w, &rect.h);
  const double hz = RateOfCrtcShowing(display, *resources, rect);
  XRRFreeScreenResources(resources);
  return hz;
}

void WatchMonitorChanges(SDL_Window* window) {
  StopWatchingMonitorChanges();
  if (X11Display(window, nullptr) == nullptr) return;
  // NOTE: a connection of our own, so that RandR's notices never pass through SDL's event
  // handling, and a selection on the root that cannot replace SDL's own.
  g_watch = XOpenDisplay(nullptr);  // DISPLAY, as SDL's
  int error_base = 0;
  if (g_watch == nullptr || !XRRQueryExtension(g_watch, &g_randr_event_base, &error_base)) {
    return StopWatchingMonitorChanges();
  }
  // NOTE: errors on this connection reach the backend's X error handler too, as any; a server
  // that refuses the selection leaves the rate as it was read at start.
  const unsigned long mark = TrapXErrors(g_watch);
  XRRSelectInput(g_watch, DefaultRootWindow(g_watch),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
  if (XRequestsFailed(g_watch, mark)) StopWatchingMonitorChanges();
}

bool MonitorsChanged() {
  bool changed = false;
  // XPending reads what the server sent without a round trip.
  while (g_watch != nullptr && XPending(g_watch) > 0) {
    XEvent event;
    XNextEvent(g_watch, &event);
    const int type = event.type - g_randr_event_base;
    changed = changed || type == RRScreenChangeNotify || type == RRNotify;
  }
  return changed;
}

void StopWatchingMonitorChanges() {
  if (g_watch != nullptr) XCloseDisplay(g_watch);
  g_watch = nullptr;
}

bool IsMonitorChange(const SDL_Event& event) {
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED;
}
