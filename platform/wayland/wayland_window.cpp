// The Wayland display path's window: an xdg-shell toplevel with the compositor's decorations
// through xdg-decoration where it offers them, else libdecor's frame, and its first configure.
#include <errno.h>
#include <fcntl.h>
#include <libdecor.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "fractional-scale-client.h"
#include "platform/common/monotonic_clock.h"
#include "platform/common/window_close.h"
#include "platform/wayland/wayland_state.h"
#include "viewporter-client.h"
#include "xdg-decoration-client.h"
#include "xdg-shell-client.h"

namespace {

// The longest the window waits for the compositor's first configure before it may show.
constexpr std::int64_t ConfigureLimit = 10 * NanosecondsPerSecond;

// --- Our own xdg-shell objects ----------------------------------------------------------------

void Ping(void*, xdg_wm_base* wm_base, uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }

const xdg_wm_base_listener WmBaseListener = {Ping};

void SurfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  g_wayland.window.configured = true;
}

const xdg_surface_listener XdgSurfaceListener = {SurfaceConfigure};

// NOTE: a size the compositor proposes (a tiling layout, cage's whole output) is not taken:
// the screen stays 640 x 480, and the compositor places it.
void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void*, xdg_toplevel*) { QueueWindowClose(); }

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
  WaylandWindow& w = g_wayland.window;
  const WaylandGlobals& g = g_wayland.globals;
  w.wm_base = WaylandBind<xdg_wm_base>(g.wm_base_name, &xdg_wm_base_interface, 1);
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
  if (decorated && g.decoration_manager_name != 0) {
    w.decoration_manager = WaylandBind<zxdg_decoration_manager_v1>(
        g.decoration_manager_name, &zxdg_decoration_manager_v1_interface, 1);
    w.decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(w.decoration_manager, w.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(w.decoration, &DecorationListener, nullptr);
    zxdg_toplevel_decoration_v1_set_mode(w.decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  wl_surface_commit(w.surface);  // no buffer yet: asks for the first configure
}

// --- libdecor's frame -----------------------------------------------------------------------

void DecorError(libdecor*, libdecor_error, const char* message) {
  if (g_wayland.lost) return;
  g_wayland.lost = true;
  QueueWindowClose();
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
  g_wayland.window.configured = true;
}
void FrameClose(libdecor_frame*, void*) { QueueWindowClose(); }
void FrameCommit(libdecor_frame*, void*) { wl_surface_commit(g_wayland.window.surface); }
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
  WaylandWindow& w = g_wayland.window;
  w.decor = libdecor_new(g_wayland.display, &DecorListener);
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

// NOTE: once the connection is lost (or libdecor reported an error), nothing more is asked of
// libdecor or its plugin. libdecor 0.1's cairo plugin (Debian 12) destroys the wl_shm,
// wl_compositor and wl_subcompositor it binds without looking whether the compositor ever
// announced them: a compositor gone before the plugin's registry was answered ends in
// wl_proxy_destroy(NULL), a SIGSEGV without a word, from libdecor_unref. Freeing is not worth
// that: a lost compositor ends the program, so the objects are left as they are.
void ReleaseLibdecor(WaylandWindow& w) {
  if (w.decor == nullptr && w.frame == nullptr) return;
  if (g_wayland.lost) {
    g_wayland.kept_decor = w.decor;
    g_wayland.kept_frame = w.frame;
    return;
  }
  if (w.frame) libdecor_frame_unref(w.frame);
  if (w.decor) libdecor_unref(w.decor);
}

// --- What libdecor and its plugin print while the window opens --------------------------------

// stderr, while it points into a memory file, and where it pointed before.
struct HeldMessages {
  int file = -1;
  int saved = -1;
};

// Points stderr into a memory file (no pipe: nothing waits for a reader); nothing is held where
// that cannot be done.
HeldMessages HoldMessages() {
  HeldMessages held;
  std::fflush(stderr);
  held.file = memfd_create("libdecor-messages", MFD_CLOEXEC);
  if (held.file >= 0) held.saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (held.saved >= 0 && dup2(held.file, STDERR_FILENO) >= 0) return held;
  if (held.saved >= 0) close(held.saved);
  if (held.file >= 0) close(held.file);
  return {};
}

// What GTK says, through GLib's log, when the GTK plugin (a Debian 13 desktop's default) starts
// where a desktop's services are missing, none of which the window needs: the compositor offers
// no input seat, or the session bus no accessibility bus (a desktop with a screen reader has
// one, and GTK then says nothing).
bool IsKnownNoise(std::string_view line) {
  for (const char* known : {"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed",
                            "AT-SPI: Error retrieving accessibility bus address"}) {
    if (line.find(known) != std::string_view::npos) return true;
  }
  return line.empty();  // GLib sets its lines apart with one
}

// Points stderr back, then passes on what was held as remarks for the shell to say: every line
// but known noise, or nothing at all once the compositor is gone. libdecor's and its plugins'
// lines then say in their words (required globals missing, no plugin loaded, no decorations)
// what our one line says.
void ReleaseMessages(HeldMessages& held, bool lost) {
  if (held.file < 0) return;
  std::fflush(stderr);
  dup2(held.saved, STDERR_FILENO);
  close(held.saved);
  std::string text;
  char block[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(held.file, block, sizeof block, at);
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
    at += got;
  }
  close(held.file);
  held = {};
  if (lost) return;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + from, end - from);
    from = end;
    const std::string_view text_of_line = line.substr(0, line.find('\n'));
    if (IsKnownNoise(text_of_line)) continue;
    PlatformNote("%.*s", static_cast<int>(text_of_line.size()), text_of_line.data());
  }
}

// --- The surface ------------------------------------------------------------------------------

void MakeSurface() {
  const WaylandGlobals& g = g_wayland.globals;
  WaylandWindow& w = g_wayland.window;
  w.surface = wl_compositor_create_surface(g.compositor);
  // Every pixel we draw is opaque: the compositor need draw nothing the window covers.
  wl_region* opaque = wl_compositor_create_region(g.compositor);
  wl_region_add(opaque, 0, 0, ScreenWidth, ScreenHeight);
  wl_surface_set_opaque_region(w.surface, opaque);
  wl_region_destroy(opaque);
  WaylandFollowSurfaceScale();
}

// The window with our own xdg-shell objects (`with_libdecor` false) or libdecor's frame, until
// its first configure.
int OpenAndConfigure(const char* title, const char* app_id, bool decorated, bool with_libdecor) {
  if (!with_libdecor) {
    OpenXdgToplevel(title, app_id, decorated);
  } else if (!OpenLibdecorFrame(title, app_id)) {
    WaylandCloseWindow();
    return PlatformFail("libdecor cannot decorate the window");
  }
  const auto configured_or_lost = [] { return g_wayland.window.configured || g_wayland.lost; };
  if (!WaylandDispatchUntil(configured_or_lost, MonotonicNs() + ConfigureLimit) || g_wayland.lost) {
    const bool lost = g_wayland.lost;
    WaylandCloseWindow();
    return lost ? 0 : PlatformFail("the Wayland compositor never configured the window");
  }
  return 1;
}

}  // namespace

int WaylandOpenWindow(const char* title, int style) {
  // NOTE: the compositor places the window: Wayland lets no client choose where it goes.
  MakeSurface();
  // The desktop entry's name, as X11's WM_CLASS takes the program's.
  const char* app_id = program_invocation_short_name;
  const bool decorated = (style & WindowStyleTitleBar) != 0;
  const bool with_libdecor = decorated && g_wayland.globals.decoration_manager_name == 0;
  // NOTE: libdecor starts its plugin (which with GTK's starts GTK) here and at the first
  // configure, and both print to stderr themselves; that is held back and sifted.
  HeldMessages held = with_libdecor ? HoldMessages() : HeldMessages{};
  const int opened = OpenAndConfigure(title, app_id, decorated, with_libdecor);
  ReleaseMessages(held, g_wayland.lost);
  return opened;
}

void WaylandCloseWindow() {
  WaylandWindow& w = g_wayland.window;
  if (w.fractional) wp_fractional_scale_v1_destroy(w.fractional);
  if (w.viewport) wp_viewport_destroy(w.viewport);
  ReleaseLibdecor(w);
  if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  if (w.decoration_manager) zxdg_decoration_manager_v1_destroy(w.decoration_manager);
  if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
  if (w.xdg) xdg_surface_destroy(w.xdg);
  if (w.wm_base) xdg_wm_base_destroy(w.wm_base);
  if (w.surface) wl_surface_destroy(w.surface);
  w = {};
}
