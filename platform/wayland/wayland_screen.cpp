// The Wayland path's screen: two wl_shm buffers in one anonymous memory file, made again at a
// new size when the scale changes. The box that changed is scaled by pixel repetition, so a
// present costs in proportion to what changed, and every buffer remembers what it lacks.
#include "platform/wayland/wayland_screen.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "viewporter-client.h"

namespace {

constexpr int BufferCount = 2;
// wl_surface.damage_buffer exists from this version of the interface on.
constexpr unsigned int DamageBufferVersion = 4;

// One shared-memory buffer and the box of the back buffer it does not show yet.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  Pixel* pixels = nullptr;
  bool busy = false;  // attached, and not yet released by the compositor
  bool fresh = true;  // never written: every pixel still the memory file's zero
  PixelBox stale{};
};

// Both buffers at one scale, in one mapping of one memory file.
struct BufferPair {
  int scale = 0;  // 0: not made
  void* memory = MAP_FAILED;
  std::size_t bytes = 0;
  ShmBuffer buffers[BufferCount];
};

struct WaylandScreen {
  wl_shm* shm = nullptr;
  uint32_t format = WL_SHM_FORMAT_XRGB8888;
  wl_surface* surface = nullptr;
  wp_viewport* viewport = nullptr;
  int wanted_scale = 1;
  BufferPair pair;
  wl_callback* frame = nullptr;  // the frame callback asked for by the last show
};

WaylandScreen g_screen;

void BufferReleased(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }

const wl_buffer_listener ReleaseListener = {BufferReleased};

void FrameDone(void*, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  g_screen.frame = nullptr;
}

const wl_callback_listener FrameListener = {FrameDone};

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

void DestroyPair(BufferPair& pair) {
  for (ShmBuffer& buffer : pair.buffers) {
    if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
  }
  if (pair.memory != MAP_FAILED) munmap(pair.memory, pair.bytes);
  pair = {};
}

// Both buffers at `scale`, neither holding anything of the back buffer yet.
bool MakePair(BufferPair& pair, int scale) {
  const int width = ScreenWidth * scale, height = ScreenHeight * scale;
  const int stride = width * static_cast<int>(sizeof(Pixel));
  const std::size_t one = static_cast<std::size_t>(stride) * height;
  pair.bytes = one * BufferCount;
  const int fd = SharedMemoryFile(pair.bytes);
  if (fd < 0) return false;
  pair.memory = mmap(nullptr, pair.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  wl_shm_pool* pool = nullptr;
  if (pair.memory != MAP_FAILED) {
    pool = wl_shm_create_pool(g_screen.shm, fd, static_cast<int32_t>(pair.bytes));
  }
  close(fd);  // the pool and the mapping keep the memory
  if (pool == nullptr) return DestroyPair(pair), false;
  for (int i = 0; i < BufferCount; ++i) {
    ShmBuffer& buffer = pair.buffers[i];
    buffer.pixels = reinterpret_cast<Pixel*>(static_cast<char*>(pair.memory) + i * one);
    buffer.buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(i * one), width, height,
                                              stride, g_screen.format);
    wl_buffer_add_listener(buffer.buffer, &ReleaseListener, &buffer);
    buffer.stale = WholeScreen;
  }
  wl_shm_pool_destroy(pool);  // the buffers keep what they need of it
  pair.scale = scale;
  return true;
}

ShmBuffer* FreeBuffer() {
  for (ShmBuffer& buffer : g_screen.pair.buffers) {
    if (!buffer.busy) return &buffer;
  }
  return nullptr;
}

// Copies into a buffer never written what is not black, each pixel an N x N block.
// NOTE: in XRGB8888 the memory file's zeros are black already, and a page never written is
// never resident: what the figure never reaches costs no memory.
void CopyNotBlack(const DrawingOutput& back_buffer, ShmBuffer& buffer, const PixelBox& box, int n) {
  const int stride = ScreenWidth * n;  // in pixels
  const Pixel black = PixelFromColour(EraseColour);
  for (int row = box.top; row < box.bottom; ++row) {
    for (int x = box.left; x < box.right; ++x) {
      const Pixel p = back_buffer.pixels[row * ScreenWidth + x];
      if (p == black) continue;
      for (int dy = 0; dy < n; ++dy)
        std::fill_n(buffer.pixels + (row * n + dy) * stride + x * n, n, p);
    }
  }
}

// Copies the box of the back buffer into the buffer, each pixel an N x N block.
void CopyBox(const DrawingOutput& back_buffer, ShmBuffer& buffer, const PixelBox& box, int n) {
  if (buffer.fresh && g_screen.format == WL_SHM_FORMAT_XRGB8888) {
    CopyNotBlack(back_buffer, buffer, box, n);
    return;
  }
  const int stride = ScreenWidth * n;  // in pixels
  const int width = box.right - box.left;
  for (int row = box.top; row < box.bottom; ++row) {
    const Pixel* from = back_buffer.pixels.data() + row * ScreenWidth + box.left;
    Pixel* to = buffer.pixels + row * n * stride + box.left * n;
    if (n == 1) {
      std::memcpy(to, from, width * sizeof(Pixel));
      continue;
    }
    for (int x = 0; x < width; ++x) std::fill_n(to + x * n, n, from[x]);
    for (int copy = 1; copy < n; ++copy) {
      std::memcpy(to + copy * stride, to, static_cast<std::size_t>(width) * n * sizeof(Pixel));
    }
  }
}

void Damage(const PixelBox& box, int n) {
  wl_surface* surface = g_screen.surface;
  const int width = box.right - box.left, height = box.bottom - box.top;
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= DamageBufferVersion) {
    wl_surface_damage_buffer(surface, box.left * n, box.top * n, width * n, height * n);
  } else {
    wl_surface_damage(surface, box.left, box.top, width, height);  // in the 640 x 480 surface
  }
}

// Makes the buffers again at the wanted scale; the old pair stays until the new one is shown.
bool FollowScale(BufferPair& old_pair) {
  if (g_screen.pair.scale == g_screen.wanted_scale) return true;
  BufferPair fresh;
  if (!MakePair(fresh, g_screen.wanted_scale)) return false;
  old_pair = g_screen.pair;
  g_screen.pair = fresh;
  // NOTE: the release listeners point into the pair, which has just been copied.
  for (ShmBuffer& buffer : g_screen.pair.buffers)
    wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer.buffer), &buffer);
  for (ShmBuffer& buffer : old_pair.buffers) {
    if (buffer.buffer) wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer.buffer), &buffer);
  }
  if (g_screen.viewport != nullptr) {
    wp_viewport_set_destination(g_screen.viewport, ScreenWidth, ScreenHeight);
  } else {
    wl_surface_set_buffer_scale(g_screen.surface, g_screen.wanted_scale);
  }
  return true;
}

}  // namespace

void OpenWaylandScreen(wl_shm* shm, uint32_t format, wl_surface* surface, wp_viewport* viewport) {
  g_screen = {};
  g_screen.shm = shm;
  g_screen.format = format;
  g_screen.surface = surface;
  g_screen.viewport = viewport;
}

void SetWaylandScreenScale(int scale) { g_screen.wanted_scale = std::clamp(scale, 1, MostScale); }

int WaylandScreenScale() { return g_screen.pair.scale; }

bool ShowOnWayland(const DrawingOutput& back_buffer, PixelBox changed, bool (*wait_for_release)()) {
  for (ShmBuffer& buffer : g_screen.pair.buffers) ExtendBox(buffer.stale, changed);
  BufferPair old_pair;
  if (!FollowScale(old_pair)) return false;
  ShmBuffer* buffer = FreeBuffer();
  while (buffer == nullptr && wait_for_release()) buffer = FreeBuffer();
  if (buffer == nullptr) buffer = FreeBuffer();
  if (buffer == nullptr) return DestroyPair(old_pair), false;  // both shown; each keeps its lack
  const int n = g_screen.pair.scale;
  // NOTE: what this buffer lacks is everything that changed since it was last shown, which
  // holds the changes of any show skipped meanwhile: all of it is damage.
  const PixelBox lacking = buffer->stale;
  CopyBox(back_buffer, *buffer, lacking, n);
  buffer->fresh = false;
  buffer->stale = {};
  wl_surface_attach(g_screen.surface, buffer->buffer, 0, 0);
  if (!lacking.Empty()) Damage(lacking, n);
  if (g_screen.frame != nullptr) wl_callback_destroy(g_screen.frame);  // one we stopped waiting for
  g_screen.frame = wl_surface_frame(g_screen.surface);
  wl_callback_add_listener(g_screen.frame, &FrameListener, nullptr);
  buffer->busy = true;
  wl_surface_commit(g_screen.surface);
  DestroyPair(old_pair);  // no longer shown: the new buffer replaces it at this commit
  return true;
}

bool WaylandFramePending() { return g_screen.frame != nullptr; }

void CloseWaylandScreen() {
  if (g_screen.frame) wl_callback_destroy(g_screen.frame);
  DestroyPair(g_screen.pair);
  g_screen = {};
}
