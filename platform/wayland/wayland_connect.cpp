// The Wayland display path's connection: the compositor WAYLAND_DISPLAY names, the globals its
// registry offers, the one event queue everything is dispatched on, and losing the compositor.
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-client.h"
#include "platform/common/monotonic_clock.h"
#include "platform/common/window_close.h"
#include "platform/wayland/wayland_state.h"
#include "viewporter-client.h"
#include "xdg-decoration-client.h"
#include "xdg-shell-client.h"

namespace {

// wl_surface.damage_buffer exists from this version of wl_compositor on.
constexpr uint32_t CompositorVersion = 4;

// libwayland's own messages (a protocol error, a socket path too long) would reach the user's
// terminal beside our one line, which already says what went wrong: they are dropped.
void QuietLibrary(const char*, va_list) {}

// Runs once per format the server announces, after GlobalAdded has bound wl_shm; formats other
// than these two leave no trace.
void ShmFormat(void*, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_XRGB8888) g_wayland.globals.xrgb = true;
  if (format == WL_SHM_FORMAT_ARGB8888) g_wayland.globals.argb = true;
}

const wl_shm_listener ShmListener = {ShmFormat};

// Runs inside wl_display_roundtrip for the globals present at start, and from later dispatches for
// ones that appear afterwards. The null checks keep the first object bound, so a second
// advertisement cannot overwrite the pointer and leak its proxy.
void GlobalAdded(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  WaylandGlobals& g = g_wayland.globals;
  const auto is = [interface](const wl_interface& known) {
    return std::strcmp(interface, known.name) == 0;
  };
  if (is(wl_compositor_interface) && g.compositor == nullptr) {
    // Binding above the advertised version is a protocol error, so the lower number wins: a server
    // at 6 is bound at 4, one at 3 stays at 3.
    g.compositor = WaylandBind<wl_compositor>(name, &wl_compositor_interface,
                                              std::min(version, CompositorVersion));
  } else if (is(wl_shm_interface) && g.shm == nullptr) {
    g.shm = WaylandBind<wl_shm>(name, &wl_shm_interface, 1);
    wl_shm_add_listener(g.shm, &ShmListener, nullptr);
  } else if (is(xdg_wm_base_interface)) {
    // Just the registry number is kept here, nothing is bound; Shortcoming takes 0 to mean it was
    // not announced.
    g.wm_base_name = name;
  } else if (is(zxdg_decoration_manager_v1_interface)) {
    g.decoration_manager_name = name;
  } else if (is(wp_viewporter_interface) && g.viewporter == nullptr) {
    g.viewporter = WaylandBind<wp_viewporter>(name, &wp_viewporter_interface, 1);
  } else if (is(wp_fractional_scale_manager_v1_interface) && g.fractional == nullptr) {
    g.fractional = WaylandBind<wp_fractional_scale_manager_v1>(
        name, &wp_fractional_scale_manager_v1_interface, 1);
  } else if (is(wl_output_interface)) {
    WaylandAddOutput(name, version);
  }
}

// The event carries a number without its interface, so removals of other kinds of global are
// passed on here too.
void GlobalRemoved(void*, wl_registry*, uint32_t name) { WaylandRemoveOutput(name); }

const wl_registry_listener RegistryListener = {GlobalAdded, GlobalRemoved};

// What is missing for a window of ours, or null when nothing is.
const char* Shortcoming() {
  // Meaningful after the second round trip: the format flags are still false when the first one
  // has merely bound wl_shm.
  const WaylandGlobals& g = g_wayland.globals;
  if (g.compositor == nullptr) return "offers no compositor";
  if (g.wm_base_name == 0) return "offers no xdg-shell";
  if (g.shm == nullptr) return "offers no shared memory";
  if (!g.xrgb && !g.argb) return "offers shared memory in neither XRGB8888 nor ARGB8888";
  return nullptr;
}

// Why a relative display name cannot be looked up in XDG_RUNTIME_DIR, or null when it can.
const char* RuntimeDirectoryFault() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr) return "XDG_RUNTIME_DIR is not set";
  if (dir[0] == '\0') return "XDG_RUNTIME_DIR is empty";
  if (dir[0] != '/') return "XDG_RUNTIME_DIR is not an absolute path";
  return nullptr;
}

// Keeps a copy for WaylandLose, which may need the name long after the connect call; a name too
// long for the array is cut to fit, with its terminator.
void KeepName(const char* name) {
  const std::size_t length = std::min(std::strlen(name), sizeof g_wayland.name - 1);
  std::memcpy(g_wayland.name, name, length);
  g_wayland.name[length] = '\0';
}

}  // namespace

// A failure can leave the display, registry and bound globals behind, so the caller must follow it
// with WaylandDisconnect. An absolute path skips the directory check, as it is used without
// XDG_RUNTIME_DIR.
int WaylandConnect(const char* name) {
  KeepName(name);
  wl_log_set_handler_client(QuietLibrary);
  if (name[0] != '/') {
    // NOTE: checked here, before libwayland looks, so that the reason names the variable.
    if (const char* fault = RuntimeDirectoryFault()) {
      return PlatformFail("%s, so the Wayland display %s cannot be found", fault, name);
    }
  }
  g_wayland.display = wl_display_connect(name);
  if (g_wayland.display == nullptr) {
    // Saved first, since the calls below may change errno.
    const int error = errno;
    const char* dir = name[0] == '/' ? nullptr : std::getenv("XDG_RUNTIME_DIR");
    return PlatformFail("cannot connect to the Wayland display %s%s%s: %s", name, dir ? " in " : "",
                        dir ? dir : "", std::strerror(error));
  }
  g_wayland.registry = wl_display_get_registry(g_wayland.display);
  wl_registry_add_listener(g_wayland.registry, &RegistryListener, nullptr);
  // The globals, then what they say of themselves (formats, scales).
  if (wl_display_roundtrip(g_wayland.display) < 0 || wl_display_roundtrip(g_wayland.display) < 0) {
    return WaylandLose();
  }
  if (const char* missing = Shortcoming()) {
    return PlatformFail("the Wayland compositor %s %s", name, missing);
  }
  return 1;
}

// Proxies go before the connection they belong to. The null checks and resets let it run after a
// half-finished connect, or twice.
void WaylandDisconnect() {
  WaylandGlobals& g = g_wayland.globals;
  WaylandDestroyOutputs();
  if (g.fractional) wp_fractional_scale_manager_v1_destroy(g.fractional);
  if (g.viewporter) wp_viewporter_destroy(g.viewporter);
  if (g.shm) wl_shm_destroy(g.shm);
  if (g.compositor) wl_compositor_destroy(g.compositor);
  g = {};
  if (g_wayland.registry) wl_registry_destroy(g_wayland.registry);
  g_wayland.registry = nullptr;
  if (g_wayland.display) wl_display_disconnect(g_wayland.display);
  g_wayland.display = nullptr;
}

// Records the first loss alone, so later failures cannot replace its reason. The queued close lets
// the event poll report the loss as a closed window, and the zero result serves callers as their
// own failure value.
int WaylandLose() {
  if (g_wayland.lost) return 0;
  g_wayland.lost = true;
  QueueWindowClose();
  const wl_interface* interface = nullptr;
  uint32_t id = 0;
  const int error = wl_display_get_error(g_wayland.display);
  if (error == EPROTO) {
    const uint32_t code = wl_display_get_protocol_error(g_wayland.display, &interface, &id);
    return PlatformFail(
        "the Wayland compositor %s ended the connection over protocol error %u on %s",
        g_wayland.name, code, interface ? interface->name : "an object");
  }
  // With no error recorded, EPIPE stands in, so that the message doesn't end in "Success".
  return PlatformFail("the Wayland compositor %s closed the connection (%s)", g_wayland.name,
                      std::strerror(error != 0 ? error : EPIPE));
}

// Makes one pass with at most one wait, and needs an open display. True means the connection still
// holds, even if nothing arrived; a deadline already past handles what is there without waiting.
bool WaylandDispatch(std::int64_t deadline) {
  wl_display* display = g_wayland.display;
  if (g_wayland.lost) return false;
  // Preparing fails while events are still queued; they are dispatched first, or poll could sleep
  // with work already waiting.
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return WaylandLose();
  }
  // EAGAIN means the socket is full for now and the rest stays buffered. A prepared read must end
  // in a read or a cancel, hence the cancel before leaving.
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return WaylandLose();
  }
  const std::int64_t left = deadline - MonotonicNs();
  pollfd ready{wl_display_get_fd(display), POLLIN, 0};
  // Rounded up: 2,500,000 ns waits 3 ms, and 1 ns waits 1 ms, where rounding down would give 0 and
  // make WaylandDispatchUntil spin until the deadline.
  const int wait_ms = left > 0 ? static_cast<int>((left + 999'999) / 1'000'000) : 0;
  if (poll(&ready, 1, wait_ms) > 0) {
    if (wl_display_read_events(display) < 0) return WaylandLose();
  } else {
    // Reached on a timeout and also when a signal interrupts poll; neither counts as a loss.
    wl_display_cancel_read(display);
  }
  // Reading only queues the events; the listeners run here.
  if (wl_display_dispatch_pending(display) < 0) return WaylandLose();
  return true;
}

// The condition is tested before any wait, and again at the end, so an event handled by the last
// pass still counts. A lost connection ends the loop early.
bool WaylandDispatchUntil(bool (*done)(), std::int64_t deadline) {
  while (!done() && MonotonicNs() < deadline && WaylandDispatch(deadline)) {
  }
  return done();
}
