// The Wayland display path's state and the functions its files share (connection, outputs,
// window, screen, operations): one connection, one window, one pair of buffers.
#pragma once

#include <sys/mman.h>
#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "platform/common/platform_report.h"
#include "platform/common/screen_buffer.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;
struct libdecor;
struct libdecor_frame;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;

// wp_fractional_scale_v1's unit: a scale counts in 120ths.
inline constexpr int ScaleUnit = 120;
// The largest scale drawn at, in 120ths (4); above it, the compositor scales the picture.
inline constexpr int MostScale = 4 * ScaleUnit;
inline constexpr int MostOutputs = 16;
inline constexpr int BufferCount = 2;

struct WaylandOutput {
  wl_output* output = nullptr;
  uint32_t name = 0;
  int scale = 1;
  bool entered = false;  // the window's surface is on it
};

// What the compositor offers, bound or noted from its registry.
struct WaylandGlobals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  bool xrgb = false, argb = false;                         // wl_shm formats
  uint32_t wm_base_name = 0, decoration_manager_name = 0;  // bound only when used
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional = nullptr;
  WaylandOutput outputs[MostOutputs];
};

// The window: its surface, and either our own xdg-shell objects or libdecor's frame.
struct WaylandWindow {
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

// One shared-memory buffer and the box of the back buffer it does not show yet.
struct WaylandBuffer {
  wl_buffer* buffer = nullptr;
  Pixel* pixels = nullptr;
  bool busy = false;  // attached, and not yet released by the compositor
  bool fresh = true;  // never written: every pixel still the memory file's zero
  PixelBox stale{};
};

// Both buffers at one scale, in one mapping of one memory file.
struct WaylandBufferPair {
  int scale = 0;              // in 120ths; 0: not made
  int width = 0, height = 0;  // in device pixels
  void* memory = MAP_FAILED;
  std::size_t bytes = 0;
  WaylandBuffer buffers[BufferCount];
};

// The nearest-pixel mapping at the pair's scale: for each device column and row the screen
// column and row whose pixel it shows, and for each screen column and row the first device
// one that shows it (one entry more: the device width and height).
struct WaylandNearestMap {
  int column_of[ScreenWidth * MostScale / ScaleUnit];
  int row_of[ScreenHeight * MostScale / ScaleUnit];
  int first_column[ScreenWidth + 1];
  int first_row[ScreenHeight + 1];
};

// The screen: the buffers the back buffer is copied into, and the frame callback.
struct WaylandScreen {
  bool open = false;
  bool retrace_sync = false;
  uint32_t format = WL_SHM_FORMAT_XRGB8888;  // XRGB8888 or ARGB8888: our pixels as they are
  int wanted_scale = ScaleUnit;
  WaylandBufferPair pair;
  wl_callback* frame = nullptr;  // the frame callback asked for by the last show
};

struct WaylandState {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  char name[128] = "";  // the compositor's, as WAYLAND_DISPLAY gave it
  // The connection is gone (or libdecor failed): a close is queued and the reason recorded.
  bool lost = false;
  WaylandGlobals globals;
  WaylandWindow window;
  // libdecor's context and frame of a window whose compositor has gone, kept until the process
  // ends (see ReleaseLibdecor in wayland_window.cpp); here, where no store to them can be left
  // out, LeakSanitizer finds them.
  libdecor* kept_decor = nullptr;
  libdecor_frame* kept_frame = nullptr;
  WaylandScreen screen;
  WaylandNearestMap map;
};

extern WaylandState g_wayland;

// wayland_connect.cpp: the connection, the registry's globals, and losing the compositor.
// Connects to `name` and reads the globals; 0, with the reason recorded, where the compositor
// cannot be reached or lacks what a window of ours needs.
int WaylandConnect(const char* name);
void WaylandDisconnect();
// Records why the connection is gone and queues the close; returns 0 for the caller to return.
int WaylandLose();
// Reads and dispatches what the compositor sent, waiting for it until `deadline` at most; one
// batch at a time. False once the connection is lost.
bool WaylandDispatch(std::int64_t deadline);
// Waits until `done` holds, the connection is lost, or `deadline` passes; whether `done` held.
bool WaylandDispatchUntil(bool (*done)(), std::int64_t deadline);
// Binds a global the registry announced.
template <typename Proxy>
Proxy* WaylandBind(uint32_t name, const wl_interface* interface, uint32_t version) {
  return static_cast<Proxy*>(wl_registry_bind(g_wayland.registry, name, interface, version));
}

// wayland_outputs.cpp: the outputs and the scale the window is drawn at.
// Binds an output the registry announced, of a version that tells its scale (or none).
void WaylandAddOutput(uint32_t name, uint32_t version);
void WaylandRemoveOutput(uint32_t name);
void WaylandDestroyOutputs();
// Follows the outputs the window's surface is on, and its fractional scale where the
// compositor offers one (through a viewport).
void WaylandFollowSurfaceScale();
// The scale to draw at, in 120ths.
int WaylandWantedScale();

// wayland_window.cpp: the surface and its xdg-shell window or libdecor frame.
// Makes the window and waits for its first configure; 0, with the reason, where it cannot.
int WaylandOpenWindow(const char* title, int style);
void WaylandCloseWindow();

// wayland_screen.cpp: the buffers and the shows.
// Gets the buffers ready for the window's surface at scale 1, in the wl_shm `format`; nothing is
// made until the first show. Without a viewport the buffer scale follows whole scales; with one
// the buffer has the exact device size and the viewport fits it to 640 x 480.
void WaylandOpenScreen(uint32_t format);
// The scale the next show draws at, in 120ths from ScaleUnit to MostScale; without a viewport
// only whole scales can be drawn, and a fraction is rounded up.
void WaylandSetScreenScale(int scale);
// Shows the back buffer, `changed` being the box written since the last show, and asks for the
// next frame callback. Copies into a buffer the compositor has released only what it lacks,
// and damages all of that. False, with nothing committed, while the compositor holds both
// buffers (after dispatching until `release_deadline` for one back) or memory for them cannot
// be had.
bool WaylandShow(const DrawingOutput& back_buffer, PixelBox changed, std::int64_t release_deadline);
// Whether the frame callback of the last show has not come yet.
bool WaylandFramePending();
// Releases the buffers and the frame callback; harmless when nothing is open.
void WaylandCloseScreen();
