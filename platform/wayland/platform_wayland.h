// The Wayland display path of the Linux programs: a client of our own on libwayland-client, an
// xdg-shell window with the compositor's or libdecor's decorations and two wl_shm buffers,
// paced by frame callbacks. Its one entry is the connect function.
#pragma once

#include "platform/linux/display_path.h"

// Connects to the compositor `name` (WAYLAND_DISPLAY's value), checks that it offers what a
// window of ours needs (a compositor, xdg-shell, shared memory in XRGB8888 or ARGB8888) and fills
// `path` with the Wayland operations; non-zero on success. On failure nothing stays connected
// and PlatformFailureReason says why.
int ConnectWayland(const char* name, DisplayPath& path);
