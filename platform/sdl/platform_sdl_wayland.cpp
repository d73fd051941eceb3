// Wayland details of the SDL backend: a look at the compositor before SDL starts on it, and the
// screen as two wl_shm buffers attached to the surface of SDL's window, on an event queue of
// our own so that waiting for a frame never dispatches SDL's events.
#include "platform/sdl/platform_sdl_wayland.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The longest a present waits for the compositor's frame callback. Compositors stop sending
// them while the window is hidden; the loop then steps at this period and still hears a close.
constexpr auto FrameCallbackLimit = std::chrono::milliseconds(100);
constexpr int BufferCount = 2;
constexpr int BufferStride = ScreenWidth * static_cast<int>(sizeof(Pixel));
constexpr int BufferBytes = BufferStride * ScreenHeight;
// wl_surface.damage_buffer exists from this version of the interface on.
constexpr unsigned int DamageBufferVersion = 4;

// What the compositor offers, as far as a window of ours is concerned.
struct Globals {
  bool seat = false, shm = false, compositor = false, xdg_shell = false;
};

void NoteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto& globals = *static_cast<Globals*>(data);
  if (std::strcmp(interface, "wl_seat") == 0) globals.seat = true;
  if (std::strcmp(interface, "wl_shm") == 0) globals.shm = true;
  if (std::strcmp(interface, "wl_compositor") == 0) globals.compositor = true;
  if (std::strcmp(interface, "xdg_wm_base") == 0) globals.xdg_shell = true;
}

void IgnoreGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener ProbeListener = {NoteGlobal, IgnoreGlobalRemoved};

// One shared-memory buffer and the part of the back buffer it does not show yet.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  Pixel* pixels = nullptr;
  bool busy = false;  // attached, and not yet released by the compositor
  PixelBox stale{};
};

struct WaylandScreen {
  wl_display* display = nullptr;  // SDL's connection
  wl_surface* surface = nullptr;  // SDL's window surface
  wl_event_queue* queue = nullptr;
  wl_display* display_on_queue = nullptr;  // wrappers whose new objects land on our queue
  wl_surface* surface_on_queue = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  void* memory = MAP_FAILED;
  ShmBuffer buffers[BufferCount];
  wl_callback* frame = nullptr;  // the frame callback asked for by the last show
};

WaylandScreen g_wayland;

void BindShm(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, "wl_shm") != 0) return;
  *static_cast<wl_shm**>(data) =
      static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

const wl_registry_listener ShmListener = {BindShm, IgnoreGlobalRemoved};

void BufferReleased(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }

const wl_buffer_listener ReleaseListener = {BufferReleased};

void FrameDone(void*, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  g_wayland.frame = nullptr;
}

const wl_callback_listener FrameListener = {FrameDone};

// Reads and dispatches events for our queue until `deadline`, or until one batch has been
// handled. False once the deadline has passed or the connection is broken.
bool DispatchOurQueue(Clock::time_point deadline) {
  wl_display* display = g_wayland.display;
  if (wl_display_get_error(display) != 0) {
    std::this_thread::sleep_until(deadline);  // no busy loop on a dead connection
    return false;
  }
  while (wl_display_prepare_read_queue(display, g_wayland.queue) != 0) {
    wl_display_dispatch_queue_pending(display, g_wayland.queue);
  }
  wl_display_flush(display);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd ready{wl_display_get_fd(display), POLLIN, 0};
  if (left.count() > 0 && poll(&ready, 1, static_cast<int>(left.count())) > 0) {
    wl_display_read_events(display);
  } else {
    wl_display_cancel_read(display);
  }
  wl_display_dispatch_queue_pending(display, g_wayland.queue);
  return Clock::now() < deadline;
}

ShmBuffer* FreeBuffer() {
  for (ShmBuffer& buffer : g_wayland.buffers) {
    if (!buffer.busy) return &buffer;
  }
  return nullptr;
}

// A free buffer, waiting a little for the compositor to release one; null if it keeps both.
ShmBuffer* WaitForFreeBuffer() {
  const auto give_up = Clock::now() + FrameCallbackLimit;
  ShmBuffer* buffer = FreeBuffer();
  while (buffer == nullptr && DispatchOurQueue(give_up)) buffer = FreeBuffer();
  return buffer != nullptr ? buffer : FreeBuffer();
}

void CopyBox(const DrawingOutput& back_buffer, ShmBuffer& buffer, const PixelBox& box) {
  for (int row = box.top; row < box.bottom; ++row) {
    const int first = row * ScreenWidth + box.left;
    std::memcpy(buffer.pixels + first, back_buffer.pixels.data() + first,
                (box.right - box.left) * sizeof(Pixel));
  }
}

// An anonymous file for the buffers: nothing on disk, gone with the last mapping.
int SharedMemoryFile(std::size_t bytes) {
  const int fd = memfd_create("zirkulon-screen", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool FindSdlSurface(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  g_wayland.display = info.info.wl.display;
  g_wayland.surface = info.info.wl.surface;
  return g_wayland.display != nullptr && g_wayland.surface != nullptr;
}

// Our queue, the wrappers that put new objects on it, and our own binding of wl_shm.
bool MakeQueueAndShm() {
  g_wayland.queue = wl_display_create_queue(g_wayland.display);
  g_wayland.display_on_queue = static_cast<wl_display*>(wl_proxy_create_wrapper(g_wayland.display));
  g_wayland.surface_on_queue = static_cast<wl_surface*>(wl_proxy_create_wrapper(g_wayland.surface));
  if (!g_wayland.queue || !g_wayland.display_on_queue || !g_wayland.surface_on_queue) return false;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(g_wayland.display_on_queue), g_wayland.queue);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(g_wayland.surface_on_queue), g_wayland.queue);
  g_wayland.registry = wl_display_get_registry(g_wayland.display_on_queue);
  wl_registry_add_listener(g_wayland.registry, &ShmListener, &g_wayland.shm);
  return wl_display_roundtrip_queue(g_wayland.display, g_wayland.queue) >= 0 &&
         g_wayland.shm != nullptr;
}

bool MakeBuffers() {
  const int fd = SharedMemoryFile(BufferBytes * BufferCount);
  if (fd < 0) return false;
  g_wayland.memory =
      mmap(nullptr, BufferBytes * BufferCount, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  wl_shm_pool* pool = nullptr;
  if (g_wayland.memory != MAP_FAILED) {
    pool = wl_shm_create_pool(g_wayland.shm, fd, BufferBytes * BufferCount);
  }
  close(fd);  // the pool and the mapping keep the memory
  if (pool == nullptr) return false;
  for (int i = 0; i < BufferCount; ++i) {
    ShmBuffer& buffer = g_wayland.buffers[i];
    buffer.pixels =
        reinterpret_cast<Pixel*>(static_cast<char*>(g_wayland.memory) + i * BufferBytes);
    buffer.buffer = wl_shm_pool_create_buffer(pool, i * BufferBytes, ScreenWidth, ScreenHeight,
                                              BufferStride, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(buffer.buffer, &ReleaseListener, &buffer);
    buffer.stale = WholeScreen;  // nothing of the back buffer is in it yet
  }
  wl_shm_pool_destroy(pool);  // the buffers keep what they need of it
  return true;
}

}  // namespace

const char* WaylandDisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}

bool WaylandCompositorUsable(const char* name, char* reason, std::size_t reason_size) {
  // NOTE: checked here because libwayland would print its own complaint on our stderr.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (name[0] != '/' && (runtime_dir == nullptr || runtime_dir[0] == '\0')) {
    std::snprintf(reason, reason_size,
                  "XDG_RUNTIME_DIR is not set, so the Wayland display %s cannot be found", name);
    return false;
  }
  wl_display* display = wl_display_connect(name);
  if (display == nullptr) {
    std::snprintf(reason, reason_size, "cannot connect to the Wayland display %s: %s", name,
                  std::strerror(errno));
    return false;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &ProbeListener, &globals);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  const char* missing = !answered             ? "does not answer"
                        : !globals.seat       ? "offers no input seat"
                        : !globals.shm        ? "offers no shared memory"
                        : !globals.xdg_shell  ? "offers no xdg-shell"
                        : !globals.compositor ? "offers no compositor"
                                              : nullptr;
  if (missing == nullptr) return true;
  std::snprintf(reason, reason_size, "the Wayland compositor %s %s", name, missing);
  return false;
}

bool OpenWaylandScreen(SDL_Window* window) {
  g_wayland = {};
  if (FindSdlSurface(window) && MakeQueueAndShm() && MakeBuffers()) return true;
  CloseWaylandScreen();
  return false;
}

void WaitForWaylandFrame() {
  const auto give_up = Clock::now() + FrameCallbackLimit;
  while (g_wayland.frame != nullptr && DispatchOurQueue(give_up)) {
  }
}

void ShowOnWayland(const DrawingOutput& back_buffer, PixelBox changed) {
  for (ShmBuffer& buffer : g_wayland.buffers) ExtendBox(buffer.stale, changed);
  ShmBuffer* buffer = WaitForFreeBuffer();
  if (buffer == nullptr) return;  // both still shown; the next show catches up
  CopyBox(back_buffer, *buffer, buffer->stale);
  buffer->stale = {};
  wl_surface* surface = g_wayland.surface;
  wl_surface_attach(surface, buffer->buffer, 0, 0);
  if (!changed.Empty()) {
    const int width = changed.right - changed.left, height = changed.bottom - changed.top;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= DamageBufferVersion) {
      wl_surface_damage_buffer(surface, changed.left, changed.top, width, height);
    } else {
      wl_surface_damage(surface, changed.left, changed.top, width, height);
    }
  }
  if (g_wayland.frame != nullptr)
    wl_callback_destroy(g_wayland.frame);  // one we stopped waiting for
  g_wayland.frame = wl_surface_frame(g_wayland.surface_on_queue);
  wl_callback_add_listener(g_wayland.frame, &FrameListener, nullptr);
  buffer->busy = true;
  wl_surface_commit(surface);
  wl_display_flush(g_wayland.display);
}

void CloseWaylandScreen() {
  if (g_wayland.frame) wl_callback_destroy(g_wayland.frame);
  for (ShmBuffer& buffer : g_wayland.buffers) {
    if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
  }
  if (g_wayland.memory != MAP_FAILED) munmap(g_wayland.memory, BufferBytes * BufferCount);
  if (g_wayland.shm) wl_shm_destroy(g_wayland.shm);
  if (g_wayland.registry) wl_registry_destroy(g_wayland.registry);
  if (g_wayland.surface_on_queue) wl_proxy_wrapper_destroy(g_wayland.surface_on_queue);
  if (g_wayland.display_on_queue) wl_proxy_wrapper_destroy(g_wayland.display_on_queue);
  if (g_wayland.queue) wl_event_queue_destroy(g_wayland.queue);
  g_wayland = {};
}
