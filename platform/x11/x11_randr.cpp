// RandR on the X11 display path: which CRTC shows the window, the exact refresh rate of its
// mode and its area (for the window's scale), and the notices that modes or monitors changed.
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/x11/x11_state.h"

namespace {

struct Rect {
  int x, y, w, h;
};

RetraceRate ModeRate(const XRRModeInfo& mode) {
  return ModeRefreshRate({mode.dotClock, mode.hTotal, mode.vTotal,
                          (mode.modeFlags & RR_DoubleScan) != 0,
                          (mode.modeFlags & RR_Interlace) != 0});
}

long OverlapArea(const Rect& a, const XRRCrtcInfo& crtc) {
  const long w = std::min<long>(a.x + a.w, crtc.x + crtc.width) - std::max<long>(a.x, crtc.x);
  const long h = std::min<long>(a.y + a.h, crtc.y + crtc.height) - std::max<long>(a.y, crtc.y);
  return w > 0 && h > 0 ? w * h : 0;
}

RetraceRate ModeRateById(const XRRScreenResources& resources, RRMode id) {
  for (int i = 0; i < resources.nmode; ++i) {
    if (resources.modes[i].id == id) return ModeRate(resources.modes[i]);
  }
  return {};
}

// The active CRTC that shows most of the window (the first one where it shows none): its mode's
// rate and its area on the root; an empty area where none is active.
struct CrtcShowing {
  RetraceRate rate;
  X11Area area;
};

CrtcShowing CrtcShowingMost(XRRScreenResources& resources, const Rect& window) {
  CrtcShowing shown;
  long best = -1;
  for (int i = 0; i < resources.ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(g_x11.display, &resources, resources.crtcs[i]);
    if (crtc == nullptr) continue;
    const long area = crtc->mode != 0 ? OverlapArea(window, *crtc) : -1;
    if (area > best) {
      best = area;
      shown = {ModeRateById(resources, crtc->mode),
               {crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)}};
    }
    XRRFreeCrtcInfo(crtc);
  }
  return shown;
}

Rect WindowOnRoot() {
  Rect rect{0, 0, ScreenWidth, ScreenHeight};
  ::Window child = 0;
  XTranslateCoordinates(g_x11.display, g_x11.window, g_x11.root, 0, 0, &rect.x, &rect.y, &child);
  return rect;
}

}  // namespace

RetraceRate X11MonitorRefreshRate() {
  if (g_x11.randr_event_base < 0) return {};
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(g_x11.display, g_x11.root);
  if (resources == nullptr) return {};
  const RetraceRate rate = CrtcShowingMost(*resources, WindowOnRoot()).rate;
  XRRFreeScreenResources(resources);
  return rate;
}

// NOTE: asked only for a scale above one: the extension's round trips are not made otherwise.
X11Area X11MonitorShowing(const X11Area& area) {
  X11Area shown;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(g_x11.display, &event_base, &error_base)) {
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(g_x11.display, g_x11.root)) {
      shown = CrtcShowingMost(*resources, {area.x, area.y, area.width, area.height}).area;
      XRRFreeScreenResources(resources);
    }
  }
  if (shown.width > 0 && shown.height > 0) return shown;
  return {0, 0, DisplayWidth(g_x11.display, g_x11.screen_number),
          DisplayHeight(g_x11.display, g_x11.screen_number)};
}

// NOTE: a server that refuses the selection leaves the rate as it was read at start.
void X11WatchMonitorChanges() {
  int event_base = 0, error_base = 0;
  g_x11.randr_event_base = -1;
  if (!XRRQueryExtension(g_x11.display, &event_base, &error_base)) return;
  g_x11.randr_event_base = event_base;
  const unsigned long mark = X11TrapErrors();
  XRRSelectInput(g_x11.display, g_x11.root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
  X11RequestsFailed(mark);
}

bool X11IsMonitorChange(const XEvent& event) {
  if (g_x11.randr_event_base < 0) return false;
  const int type = event.type - g_x11.randr_event_base;
  return type == RRScreenChangeNotify || type == RRNotify;
}
