// RandR details of the SDL backend: which CRTC shows the window, the exact refresh rate of its
// mode, and the notifications that it changed.
#include "platform/sdl/platform_sdl_randr.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/sdl/platform_sdl_pacing.h"

namespace {

// The first RandR event number on this display; 0 until WatchMonitorChanges found RandR.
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
  ::Window x_window = 0;
  Display* display = X11Display(window, &x_window);
  int error_base = 0;
  if (display == nullptr || !XRRQueryExtension(display, &g_randr_event_base, &error_base)) return;
  // NOTE: selected on our own window: a selection on the root would replace SDL's own.
  XRRSelectInput(display, x_window, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsMonitorChange(const SDL_Event& event) {
  if (event.type == SDL_WINDOWEVENT) return event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED;
  if (event.type != SDL_SYSWMEVENT || g_randr_event_base == 0) return false;
  const SDL_SysWMmsg* message = event.syswm.msg;
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return false;
  const int type = message->msg.x11.event.type - g_randr_event_base;
  return type == RRScreenChangeNotify || type == RRNotify;
}
