// The X11 display path's scale: the desktop's Xft.dpi (RESOURCE_MANAGER, as GNOME, KDE, Xfce and
// xrdb set it) in whole steps that fit the window's monitor, followed when the desktop changes it.
#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

#include "platform/common/window_screen.h"
#include "platform/x11/x11_state.h"

namespace {

constexpr int UnscaledDpi = 96;
// Past this a DPI is no monitor's: the scale it asks for is as good as any larger.
constexpr long MostDpi = 100'000;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The whole part of a decimal number ("192", "192.5") with nothing but blanks around it, or -1.
long WholeNumber(const char* text, const char* end) {
  while (text < end && Blank(*text)) ++text;
  while (end > text && (Blank(end[-1]) || end[-1] == '\r')) --end;
  long value = 0;
  const char* digits = text;
  for (; text < end && *text >= '0' && *text <= '9'; ++text) {
    value = std::min(value * 10 + (*text - '0'), MostDpi);
  }
  if (text == digits) return -1;
  if (text < end && *text == '.') {
    for (++text; text < end && *text >= '0' && *text <= '9';) ++text;
  }
  return text == end ? value : -1;
}

// Whether the line's resource name (before its colon, blanks around it) is `name`.
bool Names(const char* line, const char* colon, const char* name) {
  while (line < colon && Blank(*line)) ++line;
  while (colon > line && Blank(colon[-1])) --colon;
  const std::size_t length = static_cast<std::size_t>(colon - line);
  return std::strlen(name) == length && std::strncmp(line, name, length) == 0;
}

// The work area the window manager announces on the root for the first desktop (_NET_WORKAREA);
// the whole root where it announces none.
X11Area WorkArea() {
  X11Area area{0, 0, DisplayWidth(g_x11.display, g_x11.screen_number),
               DisplayHeight(g_x11.display, g_x11.screen_number)};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (g_x11.atoms.net_workarea != None &&
      XGetWindowProperty(g_x11.display, g_x11.root, g_x11.atoms.net_workarea, 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      format == 32 && count == 4) {
    const long* values = reinterpret_cast<const long*>(data);
    area = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
            static_cast<int>(values[3])};
  }
  if (data) XFree(data);
  return area;
}

X11Area Overlap(const X11Area& a, const X11Area& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// The window's area on the root now.
X11Area WindowOnRoot() {
  X11Area area{0, 0, g_x11.inner_width * g_x11.scale, g_x11.inner_height * g_x11.scale};
  ::Window child = 0;
  XTranslateCoordinates(g_x11.display, g_x11.window, g_x11.root, 0, 0, &area.x, &area.y, &child);
  return area;
}

// Resizes the window to the scale and makes its image again, the whole picture shown.
void ApplyScale(int scale) {
  g_x11.pending_scale = 0;
  g_x11.scale = scale;
  X11SetFixedSize(g_x11.inner_width * scale, g_x11.inner_height * scale);
  if (g_x11.screen.open) X11RemakeImage();
  XFlush(g_x11.display);
}

}  // namespace

int X11DpiOfResources(const char* text, int length) {
  long dpi = -1;
  for (const char *line = text, *end = text + std::max(length, 0); line < end;) {
    const char* line_end = std::find(line, end, '\n');
    const char* colon = std::find(line, line_end, ':');
    // NOTE: the last value given counts, as in the resource database.
    if (colon != line_end && Names(line, colon, "Xft.dpi")) dpi = WholeNumber(colon + 1, line_end);
    line = line_end + (line_end < end ? 1 : 0);
  }
  return dpi > 0 ? static_cast<int>(dpi) : UnscaledDpi;
}

// NOTE: as on Windows: the scale for the DPI, the largest whole one not above dpi / 96 (and one
// below 192), lowered until the window with its frame fits the monitor's work area.
int X11ScaleOnMonitor(int dpi, const X11Area& window, int frame_width, int frame_height) {
  int scale = dpi >= 2 * UnscaledDpi ? dpi / UnscaledDpi : 1;
  if (scale == 1) return 1;
  X11Area fit = X11MonitorShowing(window);
  const X11Area work = Overlap(fit, WorkArea());
  if (work.width > 0 && work.height > 0) fit = work;
  while (scale > 1 && (g_x11.inner_width * scale + frame_width > fit.width ||
                       g_x11.inner_height * scale + frame_height > fit.height)) {
    --scale;
  }
  return scale;
}

void X11FollowResources() {
  g_x11.dpi = X11ReadDpi();
  X11RefitScale();
}

void X11RefitScale() {
  int frame_width = 0, frame_height = 0;
  X11FrameSize(frame_width, frame_height);
  const int scale = X11ScaleOnMonitor(g_x11.dpi, WindowOnRoot(), frame_width, frame_height);
  if (scale == g_x11.scale) {
    g_x11.pending_scale = 0;
    return;
  }
  // NOTE: the back buffer may move out of the image (or into it): never while drawing is open.
  if (g_drawing.open != nullptr) {
    g_x11.pending_scale = scale;
  } else {
    ApplyScale(scale);
  }
}

void X11ApplyPendingScale() {
  if (g_x11.pending_scale != 0 && g_x11.pending_scale != g_x11.scale) {
    ApplyScale(g_x11.pending_scale);
  }
  g_x11.pending_scale = 0;
}
