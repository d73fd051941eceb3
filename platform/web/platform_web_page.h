// The page side of the web backend: the window drawn as HTML (a title bar with a close box over
// a canvas), the canvas's 2D context, the browser's animation frame and the window's messages.
// Used by platform_web.cpp only; every function here is a few lines of the page's JavaScript.
#pragma once

#include <cstdint>

// The message a poll hands on when the user clicked the close box; never WindowCloseEvent.
inline constexpr int WebCloseBoxMessage = 1;

// Whether this page can draw on a canvas through a 2D context at all.
bool PageHas2dCanvas();
// Whether this browser runs animation frame callbacks, which pace every present.
bool PageHasAnimationFrames();
// Puts a window at the start of the page's <main> (or body): a title bar with `title` and a
// close box over a client area of width x height CSS pixels, or narrower with the same shape
// (its height rounded down to whole device pixels) where the page is. False when there is no
// document to put it in.
bool PageOpenWindow(const char* title, int width, int height);
// Puts a width x height canvas, an image named as the window, in the window's client area,
// drawn from the RGBA bytes at `rgba` (width * height * 4 of them, alpha 255). Null when open,
// else why not, with no canvas left.
const char* PageOpenCanvas(const std::uint8_t* rgba, int width, int height);
// Copies the box of the RGBA bytes to the canvas; the rest of the canvas stays as it is. False
// when the canvas would not take it.
bool PagePutBox(int left, int top, int width, int height);
// From the browser's next animation frame on, calls ZirkulonAnimationFrame() once in each of
// them, just before the browser paints, until the program has ended.
void PageRunAnimationFrames();
// Hands the page one of the program's lines as its standard error (Module.printErr).
void PageShowLine(const char* line);
// The oldest message the page has for the window, taken off its queue; 0 when there is none.
int PageTakeMessage();
// Removes the canvas, then (separately) the window; each harmless when it is not there.
void PageRemoveCanvas();
void PageRemoveWindow();
