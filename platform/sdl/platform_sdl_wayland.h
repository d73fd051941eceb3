// Wayland details of the SDL backend, used by platform_sdl.cpp only. SDL makes the window and
// handles its events; the screen is ours: two shared-memory buffers on SDL's surface, each
// present paced by the compositor's frame callback, which is Wayland's retrace.
#pragma once

#include <cstddef>

#include "platform/common/screen_buffer.h"

struct SDL_Window;

// The compositor WAYLAND_DISPLAY names, or null when that variable is unset or empty.
const char* WaylandDisplayName();
// Whether the compositor `name` can be reached and offers all a window of ours needs (an input
// seat, shared memory, xdg-shell); if not, why not, in `reason`. Connects and disconnects.
bool WaylandCompositorUsable(const char* name, char* reason, std::size_t reason_size);

// Sets up the screen's two buffers on the window's surface; false, with nothing left, on failure.
bool OpenWaylandScreen(SDL_Window* window);
// Waits until the compositor asks for the next frame, at most a little longer than a slow
// display's refresh, so that a hidden window's loop still goes on (slowly) and hears a close.
void WaitForWaylandFrame();
// Shows the back buffer, `changed` being the box that differs from the last show, and asks for
// the next frame callback. Copies only what the buffer it draws into lacks.
void ShowOnWayland(const DrawingOutput& back_buffer, PixelBox changed);
// Releases the buffers and everything else OpenWaylandScreen made; harmless when not open.
void CloseWaylandScreen();
