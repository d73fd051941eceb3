// What every backend's screen has in common: the 640 x 480 back buffer of 32-bit pixels, the
// single drawing context on it, and the bookkeeping that keeps clearing and presenting cheap.
// Backends define the platform operations on top of this.
#pragma once

#include <array>
#include <cstdint>

#include "shell/platform.h"

// A stored pixel: 0xFFRRGGBB (in the web build 0xFFBBGGRR, see PixelFromColour), alpha always
// opaque.
using Pixel = std::uint32_t;
inline constexpr int ScreenPixelCount = ScreenWidth * ScreenHeight;

// A rectangle of pixels, right and bottom exclusive; empty when it holds none.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return left >= right || top >= bottom; }
  bool operator==(const PixelBox&) const = default;
};
inline constexpr PixelBox WholeScreen{0, 0, ScreenWidth, ScreenHeight};
// The empty box an output's boxes start from: one dot widens it with four minima and maxima and
// no test for emptiness (see WidenByDot).
inline constexpr PixelBox NoPixels{ScreenWidth, ScreenHeight, 0, 0};
// Grows `box` to the smallest box that also holds `more`; an empty `more` changes nothing.
void ExtendBox(PixelBox& box, const PixelBox& more);
// Grows `box` by the pixel at (x, y). Meant for boxes that are empty as NoPixels; an empty box
// other than that grows to hold the screen's top left corner too, more than needed but never
// less. NOTE: a side is stored only when it moves, which after a figure's first few dots is
// seldom: a store a side for every dot queues behind the pixel's own store, which often misses
// the cache, and the queue of stores fills after a few dots and holds up everything after it.
inline void WidenByDot(PixelBox& box, int x, int y) {
  if (x < box.left) box.left = x;
  if (y < box.top) box.top = y;
  if (x >= box.right) box.right = x + 1;
  if (y >= box.bottom) box.bottom = y + 1;
}

// How many pixels unlike the fill an output lists for its next whole-screen fill to put back
// one by one; four figures' dots. Beyond that the fill rewrites their box.
inline constexpr int UnlikeFillListSize = 1024;

// The back buffer. Row-major, origin top-left, no padding between rows.
struct DrawingOutput {
  std::array<Pixel, ScreenPixelCount> pixels;
  // Every pixel outside `unlike_fill` is `fill`, so filling the whole output with `fill`
  // rewrites only that box.
  Pixel fill;
  PixelBox unlike_fill;
  // While `unlike_fill_listed` <= UnlikeFillListSize, every pixel unlike `fill` is at one of the
  // first `unlike_fill_listed` indices of `unlike_fill_at` (into `pixels`; some may be `fill`
  // again), so that fill rewrites only those. Past the list's end, or after a rectangle unlike
  // `fill`, it is UnlikeFillListSize + 1 until the next whole-screen fill.
  std::array<std::uint32_t, UnlikeFillListSize> unlike_fill_at;
  int unlike_fill_listed;
  // Every pixel written since the last TakeChangedBox lies inside this box.
  PixelBox changed;
};

// The pixel a colour 0x00BBGGRR is stored as: 0xFF000000 + R * 65536 + G * 256 + B, or where
// ZIRKULON_PIXELS_RGBA is defined (the web build) 0xFF000000 + B * 65536 + G * 256 + R.
// NOTE: the second is a canvas image's byte order, R G B A, so the web backend puts the back
// buffer on its canvas as it is, with no pass over the pixels to reorder them.
constexpr Pixel PixelFromColour(Colour colour) {
#ifdef ZIRKULON_PIXELS_RGBA
  return 0xFF000000u | (colour & 0x00FFFFFFu);
#else
  const Pixel red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  return 0xFF000000u | red << 16 | green << 8 | blue;
#endif
}

// The output that drawing is open on, or null between frames.
struct DrawingContext {
  DrawingOutput* open = nullptr;
};

// Sets every pixel of `output` to black; all of it counts as changed.
void ClearOutput(DrawingOutput& output);
// The box of pixels written since the last call (the whole output after a clear); resets it.
PixelBox TakeChangedBox(DrawingOutput& output);
// Opens drawing on `output`; 0, with nothing open, when it is null.
int OpenDrawing(DrawingContext& context, DrawingOutput* output);
// Writes one pixel of the open output; dropped when nothing is open or (x, y) lies outside.
// NOTE: inline, for the callers that plot figure after figure a dot at a time.
inline void DrawPixel(DrawingContext& context, int x, int y, Colour colour) {
  DrawingOutput* const output = context.open;
  // Unsigned, a negative coordinate is past the end too.
  if (output == nullptr || static_cast<unsigned>(x) >= static_cast<unsigned>(ScreenWidth) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(ScreenHeight)) {
    return;
  }
  const Pixel pixel = PixelFromColour(colour);
  const int at = y * ScreenWidth + x;
  output->pixels[at] = pixel;
  WidenByDot(output->changed, x, y);
  if (pixel == output->fill) return;
  WidenByDot(output->unlike_fill, x, y);
  const int listed = output->unlike_fill_listed;
  if (listed < UnlikeFillListSize) output->unlike_fill_at[listed] = static_cast<std::uint32_t>(at);
  if (listed <= UnlikeFillListSize) output->unlike_fill_listed = listed + 1;
}
// Fills the rectangle's part that lies inside the open output.
void DrawRectangle(DrawingContext& context, int x, int y, int width, int height, Colour colour);
// Closes drawing; harmless when nothing is open.
void CloseDrawing(DrawingContext& context);
