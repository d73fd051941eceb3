// The X11 display path of the Linux programs: the platform operations on SDL2, in a module
// that platform/linux loads only off Wayland. The back buffer is the program's; a present copies
// it to the window, through a vsync'd GL renderer on a hardware GPU, else through the window's
// shared-memory framebuffer (our own image on 30-bit desktops), paced by our own clock to the
// display's refresh rate.
#include "platform/sdl/platform_sdl.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/common/screen_buffer.h"
#include "platform/sdl/platform_sdl_gpu.h"
#include "platform/sdl/platform_sdl_pacing.h"
#include "platform/sdl/platform_sdl_randr.h"
#include "platform/sdl/platform_sdl_x11.h"
#include "platform/sdl/platform_sdl_x11_image.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SdlScreen {
  bool open = false;
  SDL_Rect area{};                   // the screen area in the window's client area
  SDL_Surface* source = nullptr;     // the back buffer's pixels, as SDL sees them
  SDL_Renderer* renderer = nullptr;  // only on a hardware GPU with real vsync
  SDL_Texture* texture = nullptr;
  SDL_Surface* shown_surface = nullptr;   // the window framebuffer last drawn into
  int shown_width = 0, shown_height = 0;  // and its size: a new one may reuse the address
  bool retrace_sync = false;
  RetraceClock own_retrace;  // paces us where the display does not
  SwapWatch swap_watch;      // the first vsync'd presents, to see that they wait
  SwapPacing swap_pacing = SwapPacing::Measuring;
};

// The program's back buffer and drawing context, handed over when the module is loaded.
DrawingOutput* g_program_back_buffer = nullptr;
DrawingContext* g_program_drawing = nullptr;
SDL_Window* g_window = nullptr;
SdlScreen g_screen;
// Only one kind of event is ever queued, so the queue is a flag.
bool g_close_queued = false;
bool g_video_ready = false;
// Found out once at start-up, before any window shows.
bool g_hardware_gl = false;
// Set as events are posted; the refresh rate is read again at the next present.
bool g_monitor_changed = false;
// On an X desktop SDL has no framebuffer for (30-bit), the screen is an X image of our own.
bool g_own_x11_image = false;
char g_failure_reason[256] = "";

int Fail(const char* reason) {
  std::snprintf(g_failure_reason, sizeof g_failure_reason, "%s", reason);
  return 0;
}

// NOTE: the filter runs when events are posted, so events the demo ignores never reach the
// queue: a flood of mouse motion can neither delay nor push out a close request.
int KeepOnlyEventsWeHandle(void*, SDL_Event* event) {
  if (IsMonitorChange(*event)) {
    g_monitor_changed = true;
    return 0;
  }
  switch (event->type) {
    case SDL_QUIT:
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      return 1;
    case SDL_SYSWMEVENT:
      return NoteXEvent(event->syswm.msg) ? 1 : 0;
    case SDL_WINDOWEVENT:
      switch (event->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// True for SDL's drivers that show nothing to anyone: they are used only when asked for by name.
bool IsHeadlessDriver(const char* driver) {
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

bool DriverWasAskedFor(const char* driver) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked != nullptr && std::strstr(asked, driver) != nullptr;
}

// An empty DISPLAY names no display, as an unset one does.
bool XDisplayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

// Narrows SDL's choice to X11, the display the environment names, unless a driver was asked
// for by name (the tests' dummy one). False when there is no X display to use.
// NOTE: SDL is never let near a compositor: Wayland is platform/wayland's.
bool ChooseVideoDriver() {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked != nullptr && asked[0] != '\0') return true;
  if (!XDisplayNamed()) {
    return Fail(std::getenv("DISPLAY") != nullptr
                    ? "no display to show a window on (DISPLAY is empty)"
                    : "no display to show a window on (DISPLAY is not set)");
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  return true;
}

// --- Presenting ---------------------------------------------------------------------------

// Whether the GL driver behind a probe window is a real GPU rather than a software rasteriser,
// which makes the renderer path cost most of a core.
bool HasHardwareGl() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (probe == nullptr) return false;
  bool hardware = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(GlRenderer)) : nullptr;
    hardware = name != nullptr && std::strstr(name, "llvmpipe") == nullptr &&
               std::strstr(name, "softpipe") == nullptr &&
               std::strstr(name, "Software") == nullptr && std::strstr(name, "swrast") == nullptr;
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return hardware;
}

void CloseRenderer() {
  if (g_screen.texture) SDL_DestroyTexture(g_screen.texture);
  if (g_screen.renderer) SDL_DestroyRenderer(g_screen.renderer);
  g_screen.texture = nullptr;
  g_screen.renderer = nullptr;
}

bool CreateScreenTexture() {
  g_screen.texture = SDL_CreateTexture(g_screen.renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
  return g_screen.texture != nullptr;
}

// The renderer path, kept only where the display itself paces the present.
void OpenVsyncRenderer() {
  if (!g_hardware_gl) return;
  g_screen.renderer =
      SDL_CreateRenderer(g_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // NOTE: SDL reports vsync even where it only sleeps whole milliseconds; the swap interval tells.
  if (g_screen.renderer == nullptr || SDL_GL_GetSwapInterval() == 0 || !CreateScreenTexture()) {
    CloseRenderer();
  }
}

SDL_Rect ToSdlRect(const PixelBox& box, int x, int y) {
  return {x + box.left, y + box.top, box.right - box.left, box.bottom - box.top};
}

// Puts the box of the back buffer into the window's framebuffer, at the screen area's place.
void CopyToSurface(SDL_Surface& surface, const PixelBox& box) {
  const SDL_Rect& area = g_screen.area;
  const Uint32 format = surface.format->format;
  const bool fits =
      area.x >= 0 && area.y >= 0 && area.x + area.w <= surface.w && area.y + area.h <= surface.h;
  // NOTE: X's usual 24-bit visual stores our pixels byte for byte: rows can be copied as they
  // are, which is most of what keeps a present cheap. Other formats go through SDL's converter.
  if (fits && (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888)) {
    for (int row = box.top; row < box.bottom; ++row) {
      auto* line = static_cast<Uint8*>(surface.pixels) + (area.y + row) * surface.pitch;
      std::memcpy(line + (area.x + box.left) * sizeof(Pixel),
                  &g_program_back_buffer->pixels[row * ScreenWidth + box.left],
                  (box.right - box.left) * sizeof(Pixel));
    }
    return;
  }
  SDL_Rect source = ToSdlRect(box, 0, 0), target = ToSdlRect(box, area.x, area.y);
  SDL_BlitSurface(g_screen.source, &source, &surface, &target);
}

// Paints the part of the window's framebuffer outside the screen area black: window managers
// may make the window larger than asked, and the screen does not grow with it.
void BlackenOutsideScreenArea(SDL_Surface& surface) {
  const SDL_Rect& area = g_screen.area;
  const Uint32 black = SDL_MapRGB(surface.format, 0, 0, 0);
  const SDL_Rect parts[4] = {{0, 0, surface.w, area.y},
                             {0, area.y + area.h, surface.w, surface.h - area.y - area.h},
                             {0, area.y, area.x, area.h},
                             {area.x + area.w, area.y, surface.w - area.x - area.w, area.h}};
  for (const SDL_Rect& part : parts) {
    if (part.w > 0 && part.h > 0) SDL_FillRect(&surface, &part, black);
  }
}

// Shows the box of the back buffer in the screen area, as it is; no waiting. The rest of the
// screen area already shows the back buffer.
void ShowBackBuffer(PixelBox box) {
  if (g_own_x11_image) {  // the window's background is black beyond the screen area
    ShowOnX11Image(*g_program_back_buffer, box, g_screen.area.x, g_screen.area.y);
    return;
  }
  if (g_screen.renderer) {
    if (!box.Empty()) {
      const SDL_Rect rect = ToSdlRect(box, 0, 0);
      SDL_UpdateTexture(g_screen.texture, &rect,
                        &g_program_back_buffer->pixels[box.top * ScreenWidth + box.left],
                        ScreenWidth * sizeof(Pixel));
    }
    SDL_SetRenderDrawColor(g_screen.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(g_screen.renderer);  // what lies outside the screen area, if anything
    SDL_RenderCopy(g_screen.renderer, g_screen.texture, nullptr, &g_screen.area);
    SDL_RenderPresent(g_screen.renderer);
    return;
  }
  // Asked for on every show: SDL hands out a new surface, with nothing on it yet, after the
  // window's size changed.
  SDL_Surface* window_surface = SDL_GetWindowSurface(g_window);
  if (window_surface == nullptr) return;
  const bool fresh_surface = window_surface != g_screen.shown_surface ||
                             window_surface->w != g_screen.shown_width ||
                             window_surface->h != g_screen.shown_height;
  g_screen.shown_surface = window_surface;
  g_screen.shown_width = window_surface->w;
  g_screen.shown_height = window_surface->h;
  if (fresh_surface) {
    BlackenOutsideScreenArea(*window_surface);
    CopyToSurface(*window_surface, WholeScreen);
    SDL_UpdateWindowSurface(g_window);
    return;
  }
  if (box.Empty()) return;
  CopyToSurface(*window_surface, box);
  const SDL_Rect rect = ToSdlRect(box, g_screen.area.x, g_screen.area.y);
  SDL_UpdateWindowSurfaceRects(g_window, &rect, 1);
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Sleeps until our next retrace. Deadlines are absolute, so sleeping late never accumulates.
void WaitForOwnRetrace() {
  const std::int64_t deadline = NextRetrace(g_screen.own_retrace, NowNs());
  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(deadline)));
}

// Takes the refresh rate of the monitor the window is on now.
void FollowMonitorRate() {
  g_monitor_changed = false;
  ChangeRetracePeriod(g_screen.own_retrace, RefreshPeriodNs(MonitorRefreshHz(g_window)));
}

// Whether our own clock paces this present: the display paces only a vsync'd swap that waits.
bool OwnClockPaces() {
  return g_screen.retrace_sync &&
         (g_screen.renderer == nullptr || g_screen.swap_pacing == SwapPacing::OwnClock);
}

void CloseScreen() {
  if (!g_screen.open) return;
  StopWatchingMonitorChanges();
  CloseX11Image();
  CloseRenderer();
  SDL_FreeSurface(g_screen.source);
  g_screen = {};
}

// --- Events -------------------------------------------------------------------------------

// Raises and activates the window, unless the user gave the focus to another window since just
// before it was shown. Under a window manager this waits for its answer to the placement
// request, by which time it has acted on a click it got while the window came up.
void RaiseUnlessFocusMovedElsewhere() {
  if (!FocusMovedElsewhere(g_window)) SDL_RaiseWindow(g_window);
}

void HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      g_close_queued = true;
      return;
    case SDL_RENDER_DEVICE_RESET:
      // The textures are gone; the back buffer is ours and still holds the frame.
      if (g_screen.texture) SDL_DestroyTexture(g_screen.texture);
      g_screen.texture = nullptr;
      if (g_screen.renderer && !CreateScreenTexture()) CloseRenderer();
      if (g_screen.open) ShowBackBuffer(WholeScreen);
      return;
    case SDL_RENDER_TARGETS_RESET:
      if (g_screen.open) ShowBackBuffer(WholeScreen);
      return;
    case SDL_SYSWMEVENT:
      if (FollowPlacement(event.syswm.msg)) RaiseUnlessFocusMovedElsewhere();
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        g_close_queued = true;
        // Where SDL still follows a close box with SDL_QUIT, that quit is this same request.
        SDL_FlushEvent(SDL_QUIT);
      } else if (g_screen.open) {
        ShowBackBuffer(WholeScreen);  // exposed, shown, restored or resized: the same frame again
      }
      return;
    default:
      return;
  }
}

// --- Start-up checks -----------------------------------------------------------------------

// The desktop formats SDL's framebuffer shows the screen in: 32-bit XRGB, 16-bit 5-6-5,
// 15-bit 1-5-5-5.
bool DesktopFormatUsable(Uint32& format) {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  format = mode.format;
  switch (format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_RGB565:
    case SDL_PIXELFORMAT_RGB555:
    case SDL_PIXELFORMAT_ARGB1555:
      return true;
    default:
      return false;
  }
}

// Fails, with nothing shown, on a desktop whose pixels the screen cannot be copied to. Sets
// g_own_x11_image on one only our own image shows (SDL reports its format as unknown).
bool CheckDesktopFormat(const char* driver) {
  Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
  g_own_x11_image = false;
  if (DesktopFormatUsable(format)) return true;
  if (std::strcmp(driver, "x11") == 0 && OnlyOwnImageShowsDesktop()) {
    g_own_x11_image = true;
    return true;
  }
  char reason[sizeof g_failure_reason];
  std::snprintf(reason, sizeof reason,
                "the desktop's pixel format (%s) is not 32-bit XRGB, 30-bit 2-10-10-10, "
                "16-bit 5-6-5 or 15-bit 1-5-5-5",
                SDL_GetPixelFormatName(format));
  Fail(reason);
  return false;
}

void SdlStartPlatform() {
  SDL_SetMainReady();
  // One close box click is one close request: no extra SDL_QUIT behind the window's close event.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The X shared-memory framebuffer, not a GL texture behind SDL's back.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  g_failure_reason[0] = '\0';
}

int SdlInitScreenSystem() {
  g_failure_reason[0] = '\0';
  if (!ChooseVideoDriver()) return 0;
  UseTheScreenDisplayNames();
  KeepRunningOnXErrors();  // before SDL_Init, whose handler passes errors on to ours
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    const char* display = std::getenv("DISPLAY");
    char reason[sizeof g_failure_reason];
    std::snprintf(reason, sizeof reason, "%s (DISPLAY=%s)", SDL_GetError(), display ? display : "");
    return Fail(reason);
  }
  // NOTE: SDL can fall back to a driver that shows nothing; only a named one counts as success.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (IsHeadlessDriver(driver) && !DriverWasAskedFor(driver))) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Fail("no display to show a window on");
  }
  if (!CheckDesktopFormat(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  SDL_SetEventFilter(KeepOnlyEventsWeHandle, nullptr);
  SDL_StopTextInput();
  // NOTE: probed here, not when the screen opens: a software GL takes long enough to start
  // that the window would show nothing for a moment.
  // Where GL can only be software, no GL driver is loaded to find that out.
  // Nor on a desktop only our own image shows: GL would pick a visual of its own there, which
  // nothing here has shown to be exact.
  g_hardware_gl = !g_own_x11_image && GlMayRunOnGpu(driver) && HasHardwareGl();
  g_video_ready = true;
  return 1;
}

int SdlOpenMainWindow(int number, int x, int y, int inner_width, int inner_height,
                      const char* title, int style) {
  if (!g_video_ready) return Fail("the screen system is not ready");
  if (number != MainWindowNumber || g_window != nullptr) return Fail("only one main window exists");
  Uint32 flags = SDL_WINDOW_HIDDEN;  // not resizable: SDL then fixes min and max size
  if (!(style & WindowStyleTitleBar)) flags |= SDL_WINDOW_BORDERLESS;
  // NOTE: made a GL window now where the vsync'd renderer will be used: SDL would otherwise
  // recreate the window for the renderer, losing the hints set below.
  if (g_hardware_gl) flags |= SDL_WINDOW_OPENGL;
  if (!(flags & SDL_WINDOW_OPENGL)) ChooseExactColourVisual();  // GL picks its own visual
  g_window = SDL_CreateWindow(title, x, y, inner_width, inner_height, flags);
  if (g_window == nullptr) return Fail(SDL_GetError());
  // NOTE: the focus is noted before anything of the window reaches the window manager.
  PrepareToShow(g_window);
  if (style & WindowStyleSystemMenu) AskForCloseBoxOnly(g_window);
  if (MapUntilViewable(g_window)) SDL_ShowWindow(g_window);
  PlaceOuterCorner(g_window, x, y);
  if (!PlacementAnswerAwaited()) RaiseUnlessFocusMovedElsewhere();
  return 1;
}

NativeWindowHandle SdlMainWindowHandle(int number) {
  return number == MainWindowNumber ? g_window : nullptr;
}

int SdlOpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                          bool auto_stretch, int right_offset, int bottom_offset,
                          bool retrace_sync) {
  if (window == nullptr || window != g_window) return Fail("not the main window");
  if (g_screen.open) return Fail("the screen is already open");
  if (width != ScreenWidth || height != ScreenHeight || auto_stretch || right_offset ||
      bottom_offset) {
    return Fail("only an unstretched 640 x 480 screen is supported");
  }
  g_screen.source = SDL_CreateRGBSurfaceWithFormatFrom(
      g_program_back_buffer->pixels.data(), ScreenWidth, ScreenHeight, 32,
      ScreenWidth * sizeof(Pixel), SDL_PIXELFORMAT_ARGB8888);
  if (g_screen.source == nullptr) return Fail(SDL_GetError());
  SDL_SetSurfaceBlendMode(g_screen.source, SDL_BLENDMODE_NONE);  // a copy, never a blend
  g_screen.open = true;
  g_screen.area = {x, y, width, height};
  g_screen.retrace_sync = retrace_sync;
  if (g_own_x11_image) {
    if (!OpenX11Image(g_window)) {
      Fail("cannot make an image of the screen in the window's visual");
      CloseScreen();
      return 0;
    }
  } else if (retrace_sync) {
    OpenVsyncRenderer();
  }
  if (!g_own_x11_image && g_screen.renderer == nullptr &&
      SDL_GetWindowSurface(g_window) == nullptr) {
    Fail(SDL_GetError());
    CloseScreen();
    return 0;
  }
  WatchMonitorChanges(g_window);
  g_monitor_changed = false;
  StartRetraceClock(g_screen.own_retrace, RefreshPeriodNs(MonitorRefreshHz(g_window)), NowNs());
  ClearOutput(*g_program_back_buffer);
  ShowBackBuffer(TakeChangedBox(*g_program_back_buffer));
  return 1;
}

DrawingOutput* SdlScreenBackBuffer() { return g_screen.open ? g_program_back_buffer : nullptr; }

int SdlPresentScreen() {
  if (!g_screen.open || g_program_drawing->open != nullptr) return 0;
  if (g_monitor_changed || MonitorsChanged()) FollowMonitorRate();
  if (OwnClockPaces()) WaitForOwnRetrace();
  ShowBackBuffer(TakeChangedBox(*g_program_back_buffer));
  // NOTE: a driver can turn vsync off behind SDL's back; then the swap returns at once.
  if (g_screen.renderer && g_screen.swap_pacing == SwapPacing::Measuring) {
    g_screen.swap_pacing = WatchSwap(g_screen.swap_watch, NowNs(), g_screen.own_retrace.period_ns);
  }
  return 1;
}

int SdlPollWindowEvent() {
  if (g_close_queued) {
    g_close_queued = false;
    return WindowCloseEvent;
  }
  SDL_Event event;
  if (!SDL_PollEvent(&event)) return 0;
  HandleEvent(event);
  return event.type == WindowCloseEvent ? 0 : static_cast<int>(event.type);
}

void SdlReleasePlatform() {
  CloseDrawing(*g_program_drawing);
  CloseScreen();
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  g_close_queued = false;
  g_video_ready = false;
  g_own_x11_image = false;
  SDL_SetEventFilter(nullptr, nullptr);
  SDL_Quit();
  RestoreXErrorHandlers();  // after SDL_Quit, which puts back the handler it replaced: ours
}

const char* SdlFailureReason() { return g_failure_reason; }

const SdlDisplayPath Operations = {SdlStartPlatform,    SdlInitScreenSystem,   SdlOpenMainWindow,
                                   SdlMainWindowHandle, SdlOpenScreenInWindow, SdlScreenBackBuffer,
                                   SdlPresentScreen,    SdlPollWindowEvent,    SdlReleasePlatform,
                                   SdlFailureReason};

}  // namespace

const SdlDisplayPath* ZirkulonSdlDisplayPath(DrawingOutput* back_buffer, DrawingContext* drawing) {
  g_program_back_buffer = back_buffer;
  g_program_drawing = drawing;
  return &Operations;
}
