// The Wayland client of the Linux programs: the connection and the compositor's globals, the
// xdg-shell window with its decorations (the compositor's through xdg-decoration where it
// offers them, else libdecor's), the output scale, and one event queue for everything.
#include "platform/wayland/platform_wayland.h"

#include <errno.h>
#include <libdecor.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-client.h"
#include "platform/common/platform_report.h"
#include "platform/common/window_screen.h"
#include "platform/wayland/wayland_screen.h"
#include "viewporter-client.h"
#include "xdg-decoration-client.h"
#include "xdg-shell-client.h"

namespace {

// Monotonic time in nanoseconds, from the C library: std::chrono's clock alone would map
// libstdc++ (about 0.9 MB resident) into a program that needs nothing else of it.
using Nanoseconds = long long;
Nanoseconds Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The longest a present waits for the compositor's frame callback, or for a buffer back.
// Compositors stop sending frames while the window is hidden; the loop then steps at this
// period and still hears a close.
constexpr Nanoseconds FrameCallbackLimit = 100'000'000;  // 100 ms
// The longest the window waits for the compositor's first configure before it may show.
constexpr Nanoseconds ConfigureLimit = 10'000'000'000;  // 10 s
constexpr int MostOutputs = 16;
// wl_surface.set_buffer_scale exists from this version of wl_compositor on, damage_buffer from 4.
constexpr uint32_t BufferScaleVersion = 3, CompositorVersion = 4;
// wl_output.scale and done exist from version 2 on.
constexpr uint32_t OutputVersion = 2;

struct Output {
  wl_output* output = nullptr;
  uint32_t name = 0;
  int scale = 1;
  bool entered = false;  // the window's surface is on it
};

// What the compositor offers, bound or noted from its registry.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  bool xrgb = false, argb = false;                         // wl_shm formats
  uint32_t wm_base_name = 0, decoration_manager_name = 0;  // bound only when used
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional = nullptr;
  Output outputs[MostOutputs];
};

// The window: its surface, and either our own xdg-shell objects or libdecor's frame.
struct Window {
  wl_surface* surface = nullptr;
  xdg_wm_base* wm_base = nullptr;
  xdg_surface* xdg = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_decoration_manager_v1* decoration_manager = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  libdecor* decor = nullptr;
  libdecor_frame* frame = nullptr;
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional = nullptr;
  bool configured = false;
  int fractional_scale = 0;  // the compositor's preferred scale in 120ths; 0 until it says
};

wl_display* g_display = nullptr;
wl_registry* g_registry = nullptr;
Globals g_globals;
Window g_window;
bool g_screen_open = false, g_retrace_sync = false;
bool g_close_queued = false, g_lost = false;
volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_old_interrupt, g_old_terminate;
bool g_handlers_set = false;
Nanoseconds g_release_deadline;
char g_name[128] = "";

int Fail(const char* reason) { return PlatformFail("%s", reason); }

// libwayland's own messages (a protocol error, a socket path too long) would reach the user's
// terminal beside our one line, which already says what went wrong: they are dropped.
void QuietLibrary(const char*, va_list) {}

// --- Losing the compositor ------------------------------------------------------------------

// Notes why the connection is gone and queues the close; false, for the caller to return.
bool Lose() {
  if (g_lost) return false;
  g_lost = true;
  g_close_queued = true;
  const wl_interface* interface = nullptr;
  uint32_t id = 0;
  const int error = wl_display_get_error(g_display);
  if (error == EPROTO) {
    const uint32_t code = wl_display_get_protocol_error(g_display, &interface, &id);
    PlatformFail("the Wayland compositor %s ended the connection over protocol error %u on %s",
                 g_name, code, interface ? interface->name : "an object");
  } else {
    PlatformFail("the Wayland compositor %s closed the connection (%s)", g_name,
                 std::strerror(error != 0 ? error : EPIPE));
  }
  return false;
}

// Reads and dispatches what the compositor sent, waiting for it until `deadline` at most; one
// batch at a time. False once the connection is lost.
bool Dispatch(Nanoseconds deadline) {
  if (g_lost) return false;
  while (wl_display_prepare_read(g_display) != 0) {
    if (wl_display_dispatch_pending(g_display) < 0) return Lose();
  }
  if (wl_display_flush(g_display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(g_display);
    return Lose();
  }
  const Nanoseconds left = deadline - Now();
  pollfd ready{wl_display_get_fd(g_display), POLLIN, 0};
  const int wait_ms = left > 0 ? static_cast<int>((left + 999'999) / 1'000'000) : 0;
  if (poll(&ready, 1, wait_ms) > 0) {
    if (wl_display_read_events(g_display) < 0) return Lose();
  } else {
    wl_display_cancel_read(g_display);
  }
  if (wl_display_dispatch_pending(g_display) < 0) return Lose();
  return true;
}

// Waits until `done` holds, the connection is lost, or `deadline` passes; whether `done` held.
template <typename Done>
bool DispatchUntil(Done done, Nanoseconds deadline) {
  while (!done() && Now() < deadline && Dispatch(deadline)) {
  }
  return done();
}

void Interrupted(int) { g_interrupted = 1; }

// SIGINT and SIGTERM from a terminal queue a close, as the close box does.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_old_interrupt);
  sigaction(SIGTERM, &action, &g_old_terminate);
  g_handlers_set = true;
}

void RestoreInterrupts() {
  if (!g_handlers_set) return;
  sigaction(SIGINT, &g_old_interrupt, nullptr);
  sigaction(SIGTERM, &g_old_terminate, nullptr);
  g_handlers_set = false;
}

// --- Outputs and the scale ------------------------------------------------------------------

// The scale to draw at, in 120ths: the fractional one where the compositor gives one, else the
// largest scale of the outputs the window is on (of the only output before it is on any).
int WantedScale() {
  if (g_window.fractional_scale > 0) return g_window.fractional_scale;
  int entered = 0, only = 1, outputs = 0;
  for (const Output& output : g_globals.outputs) {
    if (output.output == nullptr) continue;
    ++outputs;
    only = output.scale;
    if (output.entered) entered = std::max(entered, output.scale);
  }
  if (entered == 0) entered = outputs == 1 ? only : 1;
  const bool can_scale =
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(g_globals.compositor)) >= BufferScaleVersion;
  return can_scale ? std::clamp(entered * ScaleUnit, ScaleUnit, MostScale) : ScaleUnit;
}

Output* OutputOf(wl_output* output) {
  for (Output& known : g_globals.outputs) {
    if (known.output == output) return &known;
  }
  return nullptr;
}

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output*, int32_t scale) {
  static_cast<Output*>(data)->scale = std::max(scale, 1);
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener OutputListener = {OutputGeometry, OutputMode, OutputDone,
                                           OutputScale,    OutputName, OutputDescription};

void SurfaceEnter(void*, wl_surface*, wl_output* output) {
  if (Output* known = OutputOf(output)) known->entered = true;
}
void SurfaceLeave(void*, wl_surface*, wl_output* output) {
  if (Output* known = OutputOf(output)) known->entered = false;
}

// NOTE: newer headers add events that the wl_compositor version we bind never sends.
const wl_surface_listener SurfaceListener = [] {
  wl_surface_listener listener{};
  listener.enter = SurfaceEnter;
  listener.leave = SurfaceLeave;
  return listener;
}();

void PreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale) {
  g_window.fractional_scale = static_cast<int>(std::min<uint32_t>(scale, MostScale));
}

const wp_fractional_scale_v1_listener FractionalScaleListener = {PreferredScale};

// --- The registry ---------------------------------------------------------------------------

void ShmFormat(void*, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_XRGB8888) g_globals.xrgb = true;
  if (format == WL_SHM_FORMAT_ARGB8888) g_globals.argb = true;
}

const wl_shm_listener ShmListener = {ShmFormat};

template <typename Proxy>
Proxy* Bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t version) {
  return static_cast<Proxy*>(wl_registry_bind(registry, name, interface, version));
}

void AddOutput(wl_registry* registry, uint32_t name, uint32_t version) {
  for (Output& output : g_globals.outputs) {
    if (output.output != nullptr) continue;
    output = {Bind<wl_output>(registry, name, &wl_output_interface, OutputVersion), name, 1};
    wl_output_add_listener(output.output, &OutputListener, &output);
    return;
  }
  (void)version;
}

void GlobalAdded(void*, wl_registry* registry, uint32_t name, const char* interface,
                 uint32_t version) {
  const auto is = [interface](const wl_interface& known) {
    return std::strcmp(interface, known.name) == 0;
  };
  if (is(wl_compositor_interface) && g_globals.compositor == nullptr) {
    g_globals.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface,
                                               std::min(version, CompositorVersion));
  } else if (is(wl_shm_interface) && g_globals.shm == nullptr) {
    g_globals.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, 1);
    wl_shm_add_listener(g_globals.shm, &ShmListener, nullptr);
  } else if (is(xdg_wm_base_interface)) {
    g_globals.wm_base_name = name;
  } else if (is(zxdg_decoration_manager_v1_interface)) {
    g_globals.decoration_manager_name = name;
  } else if (is(wp_viewporter_interface) && g_globals.viewporter == nullptr) {
    g_globals.viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, 1);
  } else if (is(wp_fractional_scale_manager_v1_interface) && g_globals.fractional == nullptr) {
    g_globals.fractional = Bind<wp_fractional_scale_manager_v1>(
        registry, name, &wp_fractional_scale_manager_v1_interface, 1);
  } else if (is(wl_output_interface) && version >= OutputVersion) {
    AddOutput(registry, name, version);
  }
}

void GlobalRemoved(void*, wl_registry*, uint32_t name) {
  for (Output& output : g_globals.outputs) {
    if (output.output == nullptr || output.name != name) continue;
    wl_output_destroy(output.output);
    output = {};
  }
}

const wl_registry_listener RegistryListener = {GlobalAdded, GlobalRemoved};

// What is missing for a window of ours, or null when nothing is.
const char* Shortcoming() {
  if (g_globals.compositor == nullptr) return "offers no compositor";
  if (g_globals.wm_base_name == 0) return "offers no xdg-shell";
  if (g_globals.shm == nullptr) return "offers no shared memory";
  if (!g_globals.xrgb && !g_globals.argb) {
    return "offers shared memory in neither XRGB8888 nor ARGB8888";
  }
  return nullptr;
}

// --- The window: our own xdg-shell objects ----------------------------------------------------

void Ping(void*, xdg_wm_base* wm_base, uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }

const xdg_wm_base_listener WmBaseListener = {Ping};

void SurfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  g_window.configured = true;
}

const xdg_surface_listener XdgSurfaceListener = {SurfaceConfigure};

// NOTE: a size the compositor proposes (a tiling layout, cage's whole output) is not taken:
// the screen stays 640 x 480, and the compositor places it.
void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void*, xdg_toplevel*) { g_close_queued = true; }

// NOTE: newer headers add events (configure_bounds, wm_capabilities) that the version we bind
// is never sent.
const xdg_toplevel_listener ToplevelListener = [] {
  xdg_toplevel_listener listener{};
  listener.configure = ToplevelConfigure;
  listener.close = ToplevelClose;
  return listener;
}();

// NOTE: a compositor that answers client-side (cage, which shows one window on its whole
// output) gets the window without decorations rather than no window at all.
void DecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}

const zxdg_toplevel_decoration_v1_listener DecorationListener = {DecorationConfigure};

void OpenXdgToplevel(const char* title, const char* app_id, bool decorated) {
  Window& w = g_window;
  w.wm_base = Bind<xdg_wm_base>(g_registry, g_globals.wm_base_name, &xdg_wm_base_interface, 1);
  xdg_wm_base_add_listener(w.wm_base, &WmBaseListener, nullptr);
  w.xdg = xdg_wm_base_get_xdg_surface(w.wm_base, w.surface);
  xdg_surface_add_listener(w.xdg, &XdgSurfaceListener, nullptr);
  w.toplevel = xdg_surface_get_toplevel(w.xdg);
  xdg_toplevel_add_listener(w.toplevel, &ToplevelListener, nullptr);
  xdg_toplevel_set_title(w.toplevel, title);
  xdg_toplevel_set_app_id(w.toplevel, app_id);
  // NOTE: a fixed size is what makes tiling compositors (sway) float the window.
  xdg_toplevel_set_min_size(w.toplevel, ScreenWidth, ScreenHeight);
  xdg_toplevel_set_max_size(w.toplevel, ScreenWidth, ScreenHeight);
  if (decorated && g_globals.decoration_manager_name != 0) {
    w.decoration_manager = Bind<zxdg_decoration_manager_v1>(
        g_registry, g_globals.decoration_manager_name, &zxdg_decoration_manager_v1_interface, 1);
    w.decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(w.decoration_manager, w.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(w.decoration, &DecorationListener, nullptr);
    zxdg_toplevel_decoration_v1_set_mode(w.decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  wl_surface_commit(w.surface);  // no buffer yet: asks for the first configure
}

// --- The window: libdecor's frame -------------------------------------------------------------

void DecorError(libdecor*, libdecor_error, const char* message) {
  if (g_lost) return;
  g_lost = true;
  g_close_queued = true;
  PlatformFail("libdecor: %s", message);
}

libdecor_interface DecorListener = [] {
  libdecor_interface listener{};  // the rest is reserved
  listener.error = DecorError;
  return listener;
}();

void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void*) {
  libdecor_state* state = libdecor_state_new(ScreenWidth, ScreenHeight);
  libdecor_frame_commit(frame, state, configuration);
  libdecor_state_free(state);
  g_window.configured = true;
}
void FrameClose(libdecor_frame*, void*) { g_close_queued = true; }
void FrameCommit(libdecor_frame*, void*) { wl_surface_commit(g_window.surface); }
void FrameDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface FrameListener = [] {
  libdecor_frame_interface listener{};  // the rest is reserved
  listener.configure = FrameConfigure;
  listener.close = FrameClose;
  listener.commit = FrameCommit;
  listener.dismiss_popup = FrameDismissPopup;
  return listener;
}();

bool OpenLibdecorFrame(const char* title, const char* app_id) {
  Window& w = g_window;
  w.decor = libdecor_new(g_display, &DecorListener);
  if (w.decor == nullptr) return false;
  w.frame = libdecor_decorate(w.decor, w.surface, &FrameListener, nullptr);
  if (w.frame == nullptr) return false;
  libdecor_frame_set_title(w.frame, title);
  libdecor_frame_set_app_id(w.frame, app_id);
  libdecor_frame_set_min_content_size(w.frame, ScreenWidth, ScreenHeight);
  libdecor_frame_set_max_content_size(w.frame, ScreenWidth, ScreenHeight);
  // A title bar with a close box only: no resizing, no minimise or maximise box.
  libdecor_frame_unset_capabilities(
      w.frame, static_cast<libdecor_capabilities>(
                   LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_MINIMIZE | LIBDECOR_ACTION_FULLSCREEN));
  libdecor_frame_map(w.frame);
  return true;
}

void CloseWindow() {
  Window& w = g_window;
  if (w.fractional) wp_fractional_scale_v1_destroy(w.fractional);
  if (w.viewport) wp_viewport_destroy(w.viewport);
  if (w.frame) libdecor_frame_unref(w.frame);
  if (w.decor) libdecor_unref(w.decor);
  if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  if (w.decoration_manager) zxdg_decoration_manager_v1_destroy(w.decoration_manager);
  if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
  if (w.xdg) xdg_surface_destroy(w.xdg);
  if (w.wm_base) xdg_wm_base_destroy(w.wm_base);
  if (w.surface) wl_surface_destroy(w.surface);
  w = {};
}

void Disconnect() {
  for (Output& output : g_globals.outputs) {
    if (output.output) wl_output_destroy(output.output);
  }
  if (g_globals.fractional) wp_fractional_scale_manager_v1_destroy(g_globals.fractional);
  if (g_globals.viewporter) wp_viewporter_destroy(g_globals.viewporter);
  if (g_globals.shm) wl_shm_destroy(g_globals.shm);
  if (g_globals.compositor) wl_compositor_destroy(g_globals.compositor);
  g_globals = {};
  if (g_registry) wl_registry_destroy(g_registry);
  g_registry = nullptr;
  if (g_display) wl_display_disconnect(g_display);
  g_display = nullptr;
}

// Lets the latest answer of the compositor's about the window's scale apply at the next show.
bool WaitForRelease() { return Now() < g_release_deadline && Dispatch(g_release_deadline); }

// Why a relative display name cannot be looked up in XDG_RUNTIME_DIR, into `reason`; false
// when it can.
bool RuntimeDirectoryUnusable(const char* name, char* reason, std::size_t size) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  const char* fault = nullptr;
  if (dir == nullptr) {
    fault = "XDG_RUNTIME_DIR is not set";
  } else if (dir[0] == '\0') {
    fault = "XDG_RUNTIME_DIR is empty";
  } else if (dir[0] != '/') {
    fault = "XDG_RUNTIME_DIR is not an absolute path";
  }
  if (fault == nullptr) return false;
  std::snprintf(reason, size, "%s, so the Wayland display %s cannot be found", fault, name);
  return true;
}

// Connects and reads the globals; the reason into `reason` on failure.
bool Connect(const char* name, char* reason, std::size_t size) {
  g_display = wl_display_connect(name);
  if (g_display == nullptr) {
    const int error = errno;
    const char* dir = name[0] == '/' ? nullptr : std::getenv("XDG_RUNTIME_DIR");
    std::snprintf(reason, size, "cannot connect to the Wayland display %s%s%s: %s", name,
                  dir ? " in " : "", dir ? dir : "", std::strerror(error));
    return false;
  }
  g_registry = wl_display_get_registry(g_display);
  wl_registry_add_listener(g_registry, &RegistryListener, nullptr);
  // The globals, then what they say of themselves (formats, scales).
  if (wl_display_roundtrip(g_display) < 0 || wl_display_roundtrip(g_display) < 0) {
    Lose();
    std::snprintf(reason, size, "%s", PlatformFailureReason());
    return false;
  }
  if (const char* missing = Shortcoming()) {
    std::snprintf(reason, size, "the Wayland compositor %s %s", name, missing);
    return false;
  }
  return true;
}

}  // namespace

const char* WaylandDisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}

int WaylandInitScreenSystem(const char* name) {
  ClearPlatformFailure();
  g_lost = false;
  std::snprintf(g_name, sizeof g_name, "%s", name);
  wl_log_set_handler_client(QuietLibrary);
  char reason[256];
  // NOTE: checked here, before libwayland looks, so that the reason names the variable.
  if (name[0] != '/' && RuntimeDirectoryUnusable(name, reason, sizeof reason)) return Fail(reason);
  if (!Connect(name, reason, sizeof reason)) {
    Disconnect();
    g_lost = g_close_queued = false;
    return Fail(reason);
  }
  CatchInterrupts();
  return 1;
}

int WaylandOpenMainWindow(int number, int, int, int inner_width, int inner_height,
                          const char* title, int style) {
  if (g_display == nullptr) return Fail("the screen system is not ready");
  if (number != MainWindowNumber || g_window.surface != nullptr) {
    return Fail("only one main window exists");
  }
  if (inner_width != ScreenWidth || inner_height != ScreenHeight) {
    return Fail("only a 640 x 480 window is supported");
  }
  // NOTE: the compositor places the window: Wayland lets no client choose where it goes.
  g_window.surface = wl_compositor_create_surface(g_globals.compositor);
  wl_surface_add_listener(g_window.surface, &SurfaceListener, nullptr);
  // Every pixel we draw is opaque: the compositor need draw nothing the window covers.
  wl_region* opaque = wl_compositor_create_region(g_globals.compositor);
  wl_region_add(opaque, 0, 0, ScreenWidth, ScreenHeight);
  wl_surface_set_opaque_region(g_window.surface, opaque);
  wl_region_destroy(opaque);
  if (g_globals.viewporter != nullptr && g_globals.fractional != nullptr) {
    g_window.viewport = wp_viewporter_get_viewport(g_globals.viewporter, g_window.surface);
    g_window.fractional =
        wp_fractional_scale_manager_v1_get_fractional_scale(g_globals.fractional, g_window.surface);
    wp_fractional_scale_v1_add_listener(g_window.fractional, &FractionalScaleListener, nullptr);
  }
  // The desktop entry's name, as X11's WM_CLASS takes the program's.
  const char* app_id = program_invocation_short_name;
  const bool decorated = (style & WindowStyleTitleBar) != 0;
  if (!decorated || g_globals.decoration_manager_name != 0) {
    OpenXdgToplevel(title, app_id, decorated);
  } else if (!OpenLibdecorFrame(title, app_id)) {
    CloseWindow();
    return Fail("libdecor cannot decorate the window");
  }
  if (!DispatchUntil([] { return g_window.configured || g_lost; }, Now() + ConfigureLimit) ||
      g_lost) {
    const bool lost = g_lost;
    CloseWindow();
    return lost ? 0 : Fail("the Wayland compositor never configured the window");
  }
  return 1;
}

NativeWindowHandle WaylandMainWindowHandle(int number) {
  return number == MainWindowNumber ? g_window.surface : nullptr;
}

int WaylandOpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                              bool auto_stretch, int right_offset, int bottom_offset,
                              bool retrace_sync) {
  if (window == nullptr || window != g_window.surface) return Fail("not the main window");
  if (g_screen_open) return Fail("the screen is already open");
  // NOTE: the buffers are the whole surface, so the screen area cannot sit elsewhere in it.
  if (x != 0 || y != 0 || width != ScreenWidth || height != ScreenHeight || auto_stretch ||
      right_offset || bottom_offset) {
    return Fail("only an unstretched 640 x 480 screen at (0, 0) is supported");
  }
  OpenWaylandScreen(g_globals.shm, g_globals.xrgb ? WL_SHM_FORMAT_XRGB8888 : WL_SHM_FORMAT_ARGB8888,
                    g_window.surface, g_window.viewport);
  SetWaylandScreenScale(WantedScale());
  ClearOutput(g_back_buffer);
  g_release_deadline = Now() + FrameCallbackLimit;
  if (!ShowOnWayland(g_back_buffer, TakeChangedBox(g_back_buffer), WaitForRelease)) {
    CloseWaylandScreen();
    return Fail("cannot make shared-memory buffers for the window");
  }
  wl_display_flush(g_display);
  g_screen_open = true;
  g_retrace_sync = retrace_sync;
  return 1;
}

DrawingOutput* WaylandScreenBackBuffer() { return g_screen_open ? &g_back_buffer : nullptr; }

int WaylandPresentScreen() {
  if (!g_screen_open || g_drawing.open != nullptr || g_lost) return 0;
  // NOTE: the compositor's frame callback is Wayland's retrace.
  if (g_retrace_sync) {
    DispatchUntil([] { return !WaylandFramePending(); }, Now() + FrameCallbackLimit);
  }
  if (g_lost) return 0;
  SetWaylandScreenScale(WantedScale());
  g_release_deadline = Now() + FrameCallbackLimit;
  ShowOnWayland(g_back_buffer, TakeChangedBox(g_back_buffer), WaitForRelease);
  if (wl_display_flush(g_display) < 0 && errno != EAGAIN) return Lose(), 0;
  return 1;
}

int WaylandPollWindowEvent() {
  if (g_interrupted) {
    g_interrupted = 0;
    g_close_queued = true;
  }
  if (g_close_queued) {
    g_close_queued = false;
    return WindowCloseEvent;
  }
  if (g_display == nullptr || g_lost) return 0;
  Dispatch(Now());
  return 0;
}

void WaylandReleasePlatform() {
  g_screen_open = false;
  CloseWaylandScreen();
  CloseWindow();
  if (g_display != nullptr && !g_lost) wl_display_flush(g_display);
  Disconnect();
  RestoreInterrupts();
  g_close_queued = false;
  g_lost = false;
  g_interrupted = 0;
}
