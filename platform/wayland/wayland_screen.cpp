// The Wayland path's screen: two wl_shm buffers in one anonymous memory file, made again at a
// new size when the scale changes. Only the device pixels that show the box that changed are
// copied, each from its nearest screen pixel, so a present costs in proportion to what changed
// and stays sharp at any scale; every buffer remembers what it lacks.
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
  int scale = 0;              // in 120ths; 0: not made
  int width = 0, height = 0;  // in device pixels
  void* memory = MAP_FAILED;
  std::size_t bytes = 0;
  ShmBuffer buffers[BufferCount];
};

// The nearest-pixel mapping at the pair's scale: for each device column and row the screen
// column and row whose pixel it shows, and for each screen column and row the first device
// one that shows it (one entry more: the device width and height).
struct NearestMap {
  int column_of[ScreenWidth * MostScale / ScaleUnit];
  int row_of[ScreenHeight * MostScale / ScaleUnit];
  int first_column[ScreenWidth + 1];
  int first_row[ScreenHeight + 1];
};

struct WaylandScreen {
  wl_shm* shm = nullptr;
  uint32_t format = WL_SHM_FORMAT_XRGB8888;
  wl_surface* surface = nullptr;
  wp_viewport* viewport = nullptr;
  int wanted_scale = ScaleUnit;
  BufferPair pair;
  wl_callback* frame = nullptr;  // the frame callback asked for by the last show
};

WaylandScreen g_screen;
NearestMap g_map;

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
bool MakePair(BufferPair& pair, int scale) {
  const int width = DeviceSize(ScreenWidth, scale), height = DeviceSize(ScreenHeight, scale);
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
    // NOTE: a new pair shows the whole picture at once, never only what changed last.
    buffer.stale = WholeScreen;
  }
  wl_shm_pool_destroy(pool);  // the buffers keep what they need of it
  pair.scale = scale;
  pair.width = width;
  pair.height = height;
  MapNearest(ScreenWidth, width, g_map.column_of, g_map.first_column);
  MapNearest(ScreenHeight, height, g_map.row_of, g_map.first_row);
  return true;
}

ShmBuffer* FreeBuffer() {
  for (ShmBuffer& buffer : g_screen.pair.buffers) {
    if (!buffer.busy) return &buffer;
  }
  return nullptr;
}

// The device pixels that show the screen box: every one whose nearest screen pixel is in it.
PixelBox DeviceBox(const PixelBox& box) {
  return {g_map.first_column[box.left], g_map.first_row[box.top], g_map.first_column[box.right],
          g_map.first_row[box.bottom]};
}

// Copies into a buffer never written what is not black, each device pixel from its nearest
// screen pixel.
// NOTE: in XRGB8888 the memory file's zeros are black already, and a page never written is
// never resident: what the figure never reaches costs no memory.
void CopyNotBlack(const DrawingOutput& back_buffer, ShmBuffer& buffer, const PixelBox& device) {
  const int stride = g_screen.pair.width;  // in pixels
  const Pixel black = PixelFromColour(EraseColour);
  for (int y = device.top; y < device.bottom; ++y) {
    const Pixel* from = back_buffer.pixels.data() + g_map.row_of[y] * ScreenWidth;
    Pixel* to = buffer.pixels + y * stride;
    for (int x = device.left; x < device.right; ++x) {
      const Pixel p = from[g_map.column_of[x]];
      if (p != black) to[x] = p;
    }
  }
}

// Copies the device pixels of the box, each from its nearest screen pixel; a device row that
// shows the same screen row as the one above is a copy of it.
void CopyBox(const DrawingOutput& back_buffer, ShmBuffer& buffer, const PixelBox& device) {
  if (buffer.fresh && g_screen.format == WL_SHM_FORMAT_XRGB8888) {
    CopyNotBlack(back_buffer, buffer, device);
    return;
  }
  const int stride = g_screen.pair.width;  // in pixels
  const int width = device.right - device.left;
  const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(Pixel);
  for (int y = device.top; y < device.bottom; ++y) {
    const int row = g_map.row_of[y];
    Pixel* to = buffer.pixels + y * stride + device.left;
    if (y > device.top && g_map.row_of[y - 1] == row) {
      std::memcpy(to, to - stride, bytes);
      continue;
    }
    const Pixel* from = back_buffer.pixels.data() + row * ScreenWidth;
    if (stride == ScreenWidth) {
      std::memcpy(to, from + device.left, bytes);
      continue;
    }
    for (int x = 0; x < width; ++x) to[x] = from[g_map.column_of[device.left + x]];
  }
}

// `box` in screen pixels, `device` the device pixels that show it.
void Damage(const PixelBox& box, const PixelBox& device) {
  wl_surface* surface = g_screen.surface;
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= DamageBufferVersion) {
    wl_surface_damage_buffer(surface, device.left, device.top, device.right - device.left,
                             device.bottom - device.top);
  } else {
    // In the surface's own coordinates, which are 640 x 480 at every scale.
    wl_surface_damage(surface, box.left, box.top, box.right - box.left, box.bottom - box.top);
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
    wl_surface_set_buffer_scale(g_screen.surface, g_screen.wanted_scale / ScaleUnit);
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

void SetWaylandScreenScale(int scale) {
  scale = std::clamp(scale, ScaleUnit, MostScale);
  if (g_screen.viewport == nullptr) scale = (scale + ScaleUnit - 1) / ScaleUnit * ScaleUnit;
  g_screen.wanted_scale = scale;
}

int WaylandScreenScale() { return g_screen.pair.scale; }

bool ShowOnWayland(const DrawingOutput& back_buffer, PixelBox changed, bool (*wait_for_release)()) {
  for (ShmBuffer& buffer : g_screen.pair.buffers) ExtendBox(buffer.stale, changed);
  BufferPair old_pair;
  if (!FollowScale(old_pair)) return false;
  ShmBuffer* buffer = FreeBuffer();
  while (buffer == nullptr && wait_for_release()) buffer = FreeBuffer();
  if (buffer == nullptr) buffer = FreeBuffer();
  if (buffer == nullptr) return DestroyPair(old_pair), false;  // both shown; each keeps its lack
  // NOTE: what this buffer lacks is everything that changed since it was last shown, which
  // holds the changes of any show skipped meanwhile: all of it is damage.
  const PixelBox lacking = buffer->stale, device = DeviceBox(lacking);
  CopyBox(back_buffer, *buffer, device);
  buffer->fresh = false;
  buffer->stale = {};
  wl_surface_attach(g_screen.surface, buffer->buffer, 0, 0);
  if (!lacking.Empty()) Damage(lacking, device);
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
