// The X11 display path's connection: the display and screen DISPLAY names (":0.1" is screen 1),
// a failure to connect told in a reason of ours, and the visual the screen is shown in.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_state.h"

namespace {

// Keeps the text's first line, without trailing blanks: the server's reason ends in a newline.
void FirstLineOnly(char* text) {
  text[std::strcspn(text, "\r\n")] = '\0';
  for (std::size_t length = std::strlen(text); length > 0 && text[length - 1] == ' ';) {
    text[--length] = '\0';
  }
}

// Runs `connect` with stderr going into a pipe, whose first line becomes `reason`.
// NOTE: a server that refuses the connection (no or another user's authorization) sends its
// reason, which libxcb writes to stderr itself. It goes into a pipe instead and becomes part of
// our one line.
template <typename Connect>
auto CatchingTheReason(Connect connect, char* reason, std::size_t size) {
  reason[0] = '\0';
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return connect();
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  if (saved >= 0) dup2(ends[1], STDERR_FILENO);
  auto opened = connect();
  if (saved >= 0) dup2(saved, STDERR_FILENO), close(saved);
  close(ends[1]);
  const ssize_t length = read(ends[0], reason, size - 1);
  reason[length > 0 ? length : 0] = '\0';
  close(ends[0]);
  FirstLineOnly(reason);
  return opened;
}

// How many screens the server on the display has, or 0 where none answers there.
// NOTE: Xlib refuses a display whose screen the server lacks as it refuses one with no server;
// xcb connects to it and tells the screens.
int ServerScreens(const char* name) {
  char ignored[160];
  xcb_connection_t* connection =
      CatchingTheReason([&] { return xcb_connect(name, nullptr); }, ignored, sizeof ignored);
  const int count = xcb_connection_has_error(connection) == 0
                        ? xcb_setup_roots_length(xcb_get_setup(connection))
                        : 0;
  xcb_disconnect(connection);
  return count;
}

int FailToConnect(const char* name, const char* reason) {
  char* host = nullptr;
  int number = 0, screen = 0;
  const bool parsed = xcb_parse_display(name, &host, &number, &screen) != 0;
  std::free(host);
  if (!parsed) return PlatformFail("DISPLAY=%s names no X display", name);
  if (reason[0] != '\0') {
    return PlatformFail("the X server on %s refused the connection (%s)", name, reason);
  }
  if (screen > 0 && ServerScreens(name) > 0) {
    // The display's name without its screen: up to the dot after the display's number.
    const char* colon = std::strrchr(name, ':');
    const char* dot = colon ? std::strchr(colon, '.') : nullptr;
    const int length = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    return PlatformFail("the X server on %.*s has no screen %d", length, name, screen);
  }
  return PlatformFail("no X server answers on %s", name);
}

// How many bits the mask's one run of ones has; 0 where it has none or several.
int ChannelBits(unsigned long mask) {
  if (mask == 0) return 0;
  unsigned long run = mask >> std::countr_zero(mask);
  int bits = 0;
  for (; run & 1; run >>= 1) ++bits;
  return run == 0 ? bits : 0;
}

int BitsPerPixel(int depth) {
  int count = 0, bits = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(g_x11.display, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats) XFree(formats);
  return bits;
}

// Whether the image can hold the visual's pixels exactly: 16 or 32 bits each, every channel
// one run of 5 to 16 bits, together the whole depth.
bool ImageCanHold(const Visual& visual, int depth) {
  int total = 0;
  for (const unsigned long mask : {visual.red_mask, visual.green_mask, visual.blue_mask}) {
    const int bits = ChannelBits(mask);
    if (bits < 5 || bits > 16) return false;
    total += bits;
  }
  const int bits_per_pixel = BitsPerPixel(depth);
  return total <= depth && (bits_per_pixel == 16 || bits_per_pixel == 32);
}

const char* ClassName(int visual_class) {
  static const char* const names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                      "PseudoColor", "TrueColor", "DirectColor"};
  return visual_class >= 0 && visual_class <= 5 ? names[visual_class] : "unknown";
}

}  // namespace

bool X11Connect(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    return PlatformFail(name == nullptr ? "no display to show a window on (DISPLAY is not set)"
                                        : "no display to show a window on (DISPLAY is empty)");
  }
  X11KeepRunningOnErrors();  // before anything can fail on the connection
  char reason[160];
  g_x11.display = CatchingTheReason([&] { return XOpenDisplay(name); }, reason, sizeof reason);
  if (g_x11.display == nullptr) return FailToConnect(name, reason);
  X11KeepRunningWhenLost(g_x11.display);
  g_x11.screen_number = DefaultScreen(g_x11.display);
  g_x11.root = RootWindow(g_x11.display, g_x11.screen_number);
  return true;
}

// NOTE: a TrueColor visual, never a DirectColor one, whose colormap could turn black into
// something else: the screen's pixels must show exactly the colours stored.
bool X11ChooseVisual() {
  Display* display = g_x11.display;
  const int depth = DefaultDepth(display, g_x11.screen_number);
  XVisualInfo info{};
  if (!XMatchVisualInfo(display, g_x11.screen_number, depth, TrueColor, &info) ||
      !ImageCanHold(*info.visual, depth)) {
    const Visual* shown = DefaultVisual(display, g_x11.screen_number);
    return PlatformFail(
        "the desktop's pixel format (%d-bit %s) is not 32-bit XRGB, 30-bit 2-10-10-10, "
        "16-bit 5-6-5 or 15-bit 1-5-5-5",
        depth, ClassName(shown->c_class));
  }
  g_x11.visual = info.visual;
  g_x11.depth = depth;
  g_x11.colormap = info.visual == DefaultVisual(display, g_x11.screen_number)
                       ? DefaultColormap(display, g_x11.screen_number)
                       : XCreateColormap(display, g_x11.root, info.visual, AllocNone);
  return true;
}
