// The Wayland path's screen: two wl_shm buffers in one anonymous memory file, made again at a
// new size when the scale changes; only the device pixels that show the changed box are copied.
// NOTE: each device pixel is copied from its nearest screen pixel, so a present costs in
// proportion to what changed and stays sharp at any scale; every buffer remembers what it lacks.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/common/monotonic_clock.h"
#include "platform/wayland/wayland_state.h"
#include "viewporter-client.h"

namespace {

// wl_surface.damage_buffer exists from this version of the interface on.
constexpr unsigned int DamageBufferVersion = 4;

void BufferReleased(void* data, wl_buffer*) { static_cast<WaylandBuffer*>(data)->busy = false; }

const wl_buffer_listener ReleaseListener = {BufferReleased};

void FrameDone(void*, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  g_wayland.screen.frame = nullptr;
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

void DestroyPair(WaylandBufferPair& pair) {
  for (WaylandBuffer& buffer : pair.buffers) {
    if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
  }
  if (pair.memory != MAP_FAILED) munmap(pair.memory, pair.bytes);
  pair = {};
}

// The device size of `screen` pixels at `scale` 120ths: rounded, as fractional scaling asks.
int DeviceSize(int screen, int scale) { return (screen * scale + ScaleUnit / 2) / ScaleUnit; }

// Each of `device` pixels shows the screen pixel under its centre: floor((d + 0.5) * screen /
// device), exact in integers; `first` gets each screen pixel's first device pixel.
void MapNearest(int screen, int device, int* of, int* first) {
  int next = 0;
  for (int d = 0; d < device; ++d) {
    of[d] = (2 * d + 1) * screen / (2 * device);
    while (next <= of[d]) first[next++] = d;
  }
  while (next <= screen) first[next++] = device;
}

// Both buffers at `scale`, neither holding anything of the back buffer yet.
bool MakePair(WaylandBufferPair& pair, int scale) {
  const int width = DeviceSize(ScreenWidth, scale), height = DeviceSize(ScreenHeight, scale);
  const int stride = width * static_cast<int>(sizeof(Pixel));
  const std::size_t one = static_cast<std::size_t>(stride) * height;
  pair.bytes = one * BufferCount;
  const int fd = SharedMemoryFile(pair.bytes);
  if (fd < 0) return false;
  pair.memory = mmap(nullptr, pair.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  wl_shm_pool* pool = nullptr;
  if (pair.memory != MAP_FAILED) {
    pool = wl_shm_create_pool(g_wayland.globals.shm, fd, static_cast<int32_t>(pair.bytes));
  }
  close(fd);  // the pool and the mapping keep the memory
  if (pool == nullptr) return DestroyPair(pair), false;
  for (int i = 0; i < BufferCount; ++i) {
    WaylandBuffer& buffer = pair.buffers[i];
    buffer.pixels = reinterpret_cast<Pixel*>(static_cast<char*>(pair.memory) + i * one);
    buffer.buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(i * one), width, height,
                                              stride, g_wayland.screen.format);
    wl_buffer_add_listener(buffer.buffer, &ReleaseListener, &buffer);
    // NOTE: a new pair shows the whole picture at once, never only what changed last.
    buffer.stale = WholeScreen;
  }
  wl_shm_pool_destroy(pool);  // the buffers keep what they need of it
  pair.scale = scale;
  pair.width = width;
  pair.height = height;
  MapNearest(ScreenWidth, width, g_wayland.map.column_of, g_wayland.map.first_column);
  MapNearest(ScreenHeight, height, g_wayland.map.row_of, g_wayland.map.first_row);
  return true;
}

WaylandBuffer* FreeBuffer() {
  for (WaylandBuffer& buffer : g_wayland.screen.pair.buffers) {
    if (!buffer.busy) return &buffer;
  }
  return nullptr;
}

// The device pixels that show the screen box: every one whose nearest screen pixel is in it.
PixelBox DeviceBox(const PixelBox& box) {
  const WaylandNearestMap& map = g_wayland.map;
  return {map.first_column[box.left], map.first_row[box.top], map.first_column[box.right],
          map.first_row[box.bottom]};
}

// Copies into a buffer never written what is not black, each device pixel from its nearest
// screen pixel.
// NOTE: in XRGB8888 the memory file's zeros are black already, and a page never written is
// never resident: what the figure never reaches costs no memory.
void CopyNotBlack(const DrawingOutput& back_buffer, WaylandBuffer& buffer, const PixelBox& device) {
  const WaylandNearestMap& map = g_wayland.map;
  const int stride = g_wayland.screen.pair.width;  // in pixels
  const Pixel black = PixelFromColour(EraseColour);
  for (int y = device.top; y < device.bottom; ++y) {
    const Pixel* from = back_buffer.pixels.data() + map.row_of[y] * ScreenWidth;
    Pixel* to = buffer.pixels + y * stride;
    for (int x = device.left; x < device.right; ++x) {
      const Pixel p = from[map.column_of[x]];
      if (p != black) to[x] = p;
    }
  }
}

// Copies the device pixels of the box, each from its nearest screen pixel; a device row that
// shows the same screen row as the one above is a copy of it.
void CopyBox(const DrawingOutput& back_buffer, WaylandBuffer& buffer, const PixelBox& device) {
  const WaylandNearestMap& map = g_wayland.map;
  if (buffer.fresh && g_wayland.screen.format == WL_SHM_FORMAT_XRGB8888) {
    CopyNotBlack(back_buffer, buffer, device);
    return;
  }
  const int stride = g_wayland.screen.pair.width;  // in pixels
  const int width = device.right - device.left;
  const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(Pixel);
  for (int y = device.top; y < device.bottom; ++y) {
    const int row = map.row_of[y];
    Pixel* to = buffer.pixels + y * stride + device.left;
    if (y > device.top && map.row_of[y - 1] == row) {
      std::memcpy(to, to - stride, bytes);
      continue;
    }
    const Pixel* from = back_buffer.pixels.data() + row * ScreenWidth;
    if (stride == ScreenWidth) {
      std::memcpy(to, from + device.left, bytes);
      continue;
    }
    for (int x = 0; x < width; ++x) to[x] = from[map.column_of[device.left + x]];
  }
}

// `box` in screen pixels, `device` the device pixels that show it.
void Damage(const PixelBox& box, const PixelBox& device) {
  wl_surface* surface = g_wayland.window.surface;
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= DamageBufferVersion) {
    wl_surface_damage_buffer(surface, device.left, device.top, device.right - device.left,
                             device.bottom - device.top);
  } else {
    // In the surface's own coordinates, which are 640 x 480 at every scale.
    wl_surface_damage(surface, box.left, box.top, box.right - box.left, box.bottom - box.top);
  }
}

// Makes the buffers again at the wanted scale; the old pair stays until the new one is shown.
bool FollowScale(WaylandBufferPair& old_pair) {
  WaylandScreen& screen = g_wayland.screen;
  const WaylandWindow& w = g_wayland.window;
  if (screen.pair.scale == screen.wanted_scale) return true;
  WaylandBufferPair fresh;
  if (!MakePair(fresh, screen.wanted_scale)) return false;
  old_pair = screen.pair;
  screen.pair = fresh;
  // NOTE: the release listeners point into the pair, which has just been copied.
  for (WaylandBuffer& buffer : screen.pair.buffers)
    wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer.buffer), &buffer);
  for (WaylandBuffer& buffer : old_pair.buffers) {
    if (buffer.buffer) wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(buffer.buffer), &buffer);
  }
  if (w.viewport != nullptr) {
    wp_viewport_set_destination(w.viewport, ScreenWidth, ScreenHeight);
  } else {
    wl_surface_set_buffer_scale(w.surface, screen.wanted_scale / ScaleUnit);
  }
  return true;
}

}  // namespace

void WaylandOpenScreen(uint32_t format) {
  g_wayland.screen = {};
  g_wayland.screen.format = format;
}

void WaylandSetScreenScale(int scale) {
  scale = std::clamp(scale, ScaleUnit, MostScale);
  if (g_wayland.window.viewport == nullptr) scale = (scale + ScaleUnit - 1) / ScaleUnit * ScaleUnit;
  g_wayland.screen.wanted_scale = scale;
}

bool WaylandShow(const DrawingOutput& back_buffer, PixelBox changed,
                 std::int64_t release_deadline) {
  WaylandScreen& screen = g_wayland.screen;
  wl_surface* surface = g_wayland.window.surface;
  for (WaylandBuffer& buffer : screen.pair.buffers) ExtendBox(buffer.stale, changed);
  WaylandBufferPair old_pair;
  if (!FollowScale(old_pair)) return false;
  WaylandBuffer* buffer = FreeBuffer();
  while (buffer == nullptr && MonotonicNs() < release_deadline &&
         WaylandDispatch(release_deadline)) {
    buffer = FreeBuffer();
  }
  if (buffer == nullptr) buffer = FreeBuffer();
  if (buffer == nullptr) return DestroyPair(old_pair), false;  // both shown; each keeps its lack
  // NOTE: what this buffer lacks is everything that changed since it was last shown, which
  // holds the changes of any show skipped meanwhile: all of it is damage.
  const PixelBox lacking = buffer->stale, device = DeviceBox(lacking);
  CopyBox(back_buffer, *buffer, device);
  buffer->fresh = false;
  buffer->stale = {};
  wl_surface_attach(surface, buffer->buffer, 0, 0);
  if (!lacking.Empty()) Damage(lacking, device);
  if (screen.frame != nullptr) wl_callback_destroy(screen.frame);  // one we stopped waiting for
  screen.frame = wl_surface_frame(surface);
  wl_callback_add_listener(screen.frame, &FrameListener, nullptr);
  buffer->busy = true;
  wl_surface_commit(surface);
  DestroyPair(old_pair);  // no longer shown: the new buffer replaces it at this commit
  return true;
}

bool WaylandFramePending() { return g_wayland.screen.frame != nullptr; }

void WaylandCloseScreen() {
  if (g_wayland.screen.frame) wl_callback_destroy(g_wayland.screen.frame);
  DestroyPair(g_wayland.screen.pair);
  g_wayland.screen = {};
}
