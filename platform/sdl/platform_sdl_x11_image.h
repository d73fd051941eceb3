// The screen on X desktops SDL has no window framebuffer for (the 30-bit one, 2-10-10-10): an
// XImage of our own in the window's visual, in shared memory where the server offers it.
#pragma once

#include "platform/common/screen_buffer.h"

struct SDL_Window;

// Whether the desktop of the X display DISPLAY names is one only this image shows exactly: a
// TrueColor visual of 32 bits per pixel with channels wider than 8 bits. Connects once.
bool OnlyOwnImageShowsDesktop();

// Makes the image for a 640 x 480 screen in the window; false, with nothing left, on failure.
bool OpenX11Image(SDL_Window* window);

// Shows the box of the back buffer, the screen area's corner at (x, y) in the window; returns
// once the server has taken the pixels, so the next present may write the image again.
void ShowOnX11Image(const DrawingOutput& back_buffer, PixelBox box, int x, int y);

// Releases the image and everything OpenX11Image made; harmless when none is open.
void CloseX11Image();
