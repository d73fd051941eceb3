// X11 details of the SDL backend that SDL does not offer: asking the window manager for a
// frame with a close box but no minimise or maximise box, and telling whether one runs.
#include "platform/sdl/platform_sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace {

// The Motif window manager hints, which window managers still read for this request.
constexpr long MotifHasFunctions = 1L << 0, MotifHasDecorations = 1L << 1;
constexpr long MotifFunctionMove = 1L << 2, MotifFunctionClose = 1L << 5;
constexpr long MotifDecorBorder = 1L << 1, MotifDecorTitle = 1L << 3, MotifDecorMenu = 1L << 4;

}  // namespace

void AskForCloseBoxOnly(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const long hints[5] = {MotifHasFunctions | MotifHasDecorations,
                         MotifFunctionMove | MotifFunctionClose,
                         MotifDecorBorder | MotifDecorTitle | MotifDecorMenu, 0, 0};
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, info.info.x11.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
  XFlush(display);
}

bool WindowManagerFramesWindows(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  // An EWMH window manager announces itself on the root window.
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const bool announced =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &left, &data) == Success &&
      count == 1;
  if (data) XFree(data);
  return announced;
}
