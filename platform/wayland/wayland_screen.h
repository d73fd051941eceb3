// The screen of the Wayland path: two wl_shm buffers that the back buffer is copied into at the
// window's scale (each device pixel the nearest screen pixel), with the damage each commit must
// carry.
// Used by platform_wayland.cpp only.
#pragma once

#include <cstdint>

#include "platform/common/screen_buffer.h"

struct wl_shm;
struct wl_surface;
struct wl_callback;
struct wp_viewport;

// wp_fractional_scale_v1's unit: a scale counts in 120ths.
inline constexpr int ScaleUnit = 120;
// The largest scale drawn at, in 120ths (4); above it, the compositor scales the picture.
inline constexpr int MostScale = 4 * ScaleUnit;

// Gets the buffers ready for `surface` at scale 1, in the wl_shm `format` (XRGB8888 or
// ARGB8888, which store our pixels as they are); nothing is made until the first show.
// `viewport` is null unless the compositor scales fractionally; then the buffer has the exact
// device size, the viewport fits it to 640 x 480 and the buffer scale stays 1.
void OpenWaylandScreen(wl_shm* shm, uint32_t format, wl_surface* surface, wp_viewport* viewport);
// The scale the next show draws at, in 120ths from ScaleUnit to MostScale; without a viewport
// only whole scales can be drawn, and a fraction is rounded up.
void SetWaylandScreenScale(int scale);
// The scale of the buffers last shown, in 120ths; 0 before the first show.
int WaylandScreenScale();
// Shows the back buffer, `changed` being the box written since the last show, and asks for the
// next frame callback. Copies into a buffer the compositor has released only what it lacks,
// and damages all of that. False, with nothing committed, while the compositor holds both
// buffers (after waiting for one as `wait_for_release` allows) or memory for them cannot be had.
bool ShowOnWayland(const DrawingOutput& back_buffer, PixelBox changed, bool (*wait_for_release)());
// Whether the frame callback of the last show has not come yet.
bool WaylandFramePending();
// Releases the buffers and the frame callback; harmless when nothing is open.
void CloseWaylandScreen();
