// The Wayland display path's outputs and scale: each output's whole scale, which outputs the
// window's surface is on, and the compositor's fractional scale for it where it offers one.
#include <algorithm>

#include "fractional-scale-client.h"
#include "platform/wayland/wayland_state.h"
#include "viewporter-client.h"

namespace {

// wl_surface.set_buffer_scale exists from this version of wl_compositor on.
constexpr uint32_t BufferScaleVersion = 3;
// wl_output.scale and done exist from version 2 on.
constexpr uint32_t OutputVersion = 2;

WaylandOutput* OutputOf(wl_output* output) {
  for (WaylandOutput& known : g_wayland.globals.outputs) {
    if (known.output == output) return &known;
  }
  return nullptr;
}

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output*, int32_t scale) {
  static_cast<WaylandOutput*>(data)->scale = std::max(scale, 1);
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener OutputListener = {OutputGeometry, OutputMode, OutputDone,
                                           OutputScale,    OutputName, OutputDescription};

void SurfaceEnter(void*, wl_surface*, wl_output* output) {
  if (WaylandOutput* known = OutputOf(output)) known->entered = true;
}
void SurfaceLeave(void*, wl_surface*, wl_output* output) {
  if (WaylandOutput* known = OutputOf(output)) known->entered = false;
}

// NOTE: newer headers add events that the wl_compositor version we bind never sends.
const wl_surface_listener SurfaceListener = [] {
  wl_surface_listener listener{};
  listener.enter = SurfaceEnter;
  listener.leave = SurfaceLeave;
  return listener;
}();

void PreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale) {
  g_wayland.window.fractional_scale = static_cast<int>(std::min<uint32_t>(scale, MostScale));
}

const wp_fractional_scale_v1_listener FractionalScaleListener = {PreferredScale};

}  // namespace

void WaylandAddOutput(uint32_t name, uint32_t version) {
  if (version < OutputVersion) return;
  for (WaylandOutput& output : g_wayland.globals.outputs) {
    if (output.output != nullptr) continue;
    output = {WaylandBind<wl_output>(name, &wl_output_interface, OutputVersion), name, 1};
    wl_output_add_listener(output.output, &OutputListener, &output);
    return;
  }
}

void WaylandRemoveOutput(uint32_t name) {
  for (WaylandOutput& output : g_wayland.globals.outputs) {
    if (output.output == nullptr || output.name != name) continue;
    wl_output_destroy(output.output);
    output = {};
  }
}

void WaylandDestroyOutputs() {
  for (WaylandOutput& output : g_wayland.globals.outputs) {
    if (output.output) wl_output_destroy(output.output);
    output = {};
  }
}

void WaylandFollowSurfaceScale() {
  const WaylandGlobals& g = g_wayland.globals;
  WaylandWindow& w = g_wayland.window;
  wl_surface_add_listener(w.surface, &SurfaceListener, nullptr);
  if (g.viewporter == nullptr || g.fractional == nullptr) return;
  w.viewport = wp_viewporter_get_viewport(g.viewporter, w.surface);
  w.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(g.fractional, w.surface);
  wp_fractional_scale_v1_add_listener(w.fractional, &FractionalScaleListener, nullptr);
}

// The fractional scale where the compositor gives one, else the largest scale of the outputs the
// window is on (of the only output before it is on any).
int WaylandWantedScale() {
  if (g_wayland.window.fractional_scale > 0) return g_wayland.window.fractional_scale;
  int entered = 0, only = 1, outputs = 0;
  for (const WaylandOutput& output : g_wayland.globals.outputs) {
    if (output.output == nullptr) continue;
    ++outputs;
    only = output.scale;
    if (output.entered) entered = std::max(entered, output.scale);
  }
  if (entered == 0) entered = outputs == 1 ? only : 1;
  const bool can_scale =
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(g_wayland.globals.compositor)) >=
      BufferScaleVersion;
  return can_scale ? std::clamp(entered * ScaleUnit, ScaleUnit, MostScale) : ScaleUnit;
}
