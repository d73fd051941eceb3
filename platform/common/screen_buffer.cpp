// The back buffer and drawing context shared by every backend. Clipping lives here, once:
// no coordinate, however wrong, writes outside the buffer.
#include "platform/common/screen_buffer.h"

#include <algorithm>

namespace {

// NOTE: on x86-64 Linux the fill is built for the processor's widest stores as well as for the
// baseline's 16 bytes, and the loader picks the one the processor has: the clear of the last
// figure's box is most of a frame's own work.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define ZIRKULON_WIDEST_STORES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZIRKULON_WIDEST_STORES
#endif

ZIRKULON_WIDEST_STORES void Fill(DrawingOutput& output, const PixelBox& box, Pixel pixel) {
  for (int row = box.top; row < box.bottom; ++row) {
    Pixel* line = output.pixels.data() + row * ScreenWidth;
    std::fill(line + box.left, line + box.right, pixel);
  }
}

// The part of the rectangle inside the screen. Widened before adding: x + width must not
// overflow for extreme arguments.
PixelBox Clip(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const auto clamp = [](long long value, int limit) {
    return static_cast<int>(std::clamp<long long>(value, 0, limit));
  };
  return {clamp(x, ScreenWidth), clamp(y, ScreenHeight),
          clamp(static_cast<long long>(x) + width, ScreenWidth),
          clamp(static_cast<long long>(y) + height, ScreenHeight)};
}

}  // namespace

void ExtendBox(PixelBox& box, const PixelBox& more) {
  if (more.Empty()) return;
  if (box.Empty()) {
    box = more;
    return;
  }
  box = {std::min(box.left, more.left), std::min(box.top, more.top),
         std::max(box.right, more.right), std::max(box.bottom, more.bottom)};
}

void ClearOutput(DrawingOutput& output) {
  output.fill = PixelFromColour(EraseColour);
  output.pixels.fill(output.fill);
  output.unlike_fill = {};
  output.changed = WholeScreen;
}

PixelBox TakeChangedBox(DrawingOutput& output) {
  const PixelBox changed = output.changed;
  output.changed = {};
  return changed;
}

int OpenDrawing(DrawingContext& context, DrawingOutput* output) {
  context.open = output;
  return output != nullptr;
}

void DrawPixel(DrawingContext& context, int x, int y, Colour colour) {
  if (context.open == nullptr) return;
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
  DrawingOutput& output = *context.open;
  const Pixel pixel = PixelFromColour(colour);
  output.pixels[y * ScreenWidth + x] = pixel;
  const PixelBox dot{x, y, x + 1, y + 1};
  ExtendBox(output.changed, dot);
  if (pixel != output.fill) ExtendBox(output.unlike_fill, dot);
}

void DrawRectangle(DrawingContext& context, int x, int y, int width, int height, Colour colour) {
  if (context.open == nullptr) return;
  const PixelBox box = Clip(x, y, width, height);
  if (box.Empty()) return;
  DrawingOutput& output = *context.open;
  const Pixel pixel = PixelFromColour(colour);
  if (box == WholeScreen) {
    // NOTE: clearing to the colour the output is mostly in already rewrites only what differs,
    // which turns the plain demo's full-screen clear into a fill of the last figure's box.
    const PixelBox rewrite = pixel == output.fill ? output.unlike_fill : WholeScreen;
    Fill(output, rewrite, pixel);
    ExtendBox(output.changed, rewrite);
    output.fill = pixel;
    output.unlike_fill = {};
    return;
  }
  Fill(output, box, pixel);
  ExtendBox(output.changed, box);
  if (pixel != output.fill) ExtendBox(output.unlike_fill, box);
}

void CloseDrawing(DrawingContext& context) { context.open = nullptr; }
