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

// Fills the whole output with `pixel`. NOTE: filling with the colour the output is mostly in
// already rewrites only what differs: the listed pixels, or where there were too many, their
// box. That turns the plain demo's full-screen clear into putting back the last figure's dots.
void FillWholeOutput(DrawingOutput& output, Pixel pixel) {
  const PixelBox& unlike = output.unlike_fill;
  const long long box_area = unlike.Empty() ? 0
                                            : static_cast<long long>(unlike.right - unlike.left) *
                                                  (unlike.bottom - unlike.top);
  if (pixel != output.fill) {
    Fill(output, WholeScreen, pixel);
    ExtendBox(output.changed, WholeScreen);
  } else if (output.unlike_fill_listed <= UnlikeFillListSize &&
             output.unlike_fill_listed < box_area) {
    for (int i = 0; i < output.unlike_fill_listed; ++i) {
      output.pixels[output.unlike_fill_at[i]] = pixel;
    }
    ExtendBox(output.changed, unlike);
  } else {
    Fill(output, unlike, pixel);
    ExtendBox(output.changed, unlike);
  }
  output.fill = pixel;
  output.unlike_fill = NoPixels;
  output.unlike_fill_listed = 0;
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
  output.unlike_fill = NoPixels;
  output.unlike_fill_listed = 0;
  output.changed = WholeScreen;
}

PixelBox TakeChangedBox(DrawingOutput& output) {
  const PixelBox changed = output.changed.Empty() ? PixelBox{} : output.changed;
  output.changed = NoPixels;
  return changed;
}

int OpenDrawing(DrawingContext& context, DrawingOutput* output) {
  context.open = output;
  return output != nullptr;
}

void DrawRectangle(DrawingContext& context, int x, int y, int width, int height, Colour colour) {
  if (context.open == nullptr) return;
  const PixelBox box = Clip(x, y, width, height);
  if (box.Empty()) return;
  DrawingOutput& output = *context.open;
  const Pixel pixel = PixelFromColour(colour);
  if (box == WholeScreen) {
    FillWholeOutput(output, pixel);
    return;
  }
  Fill(output, box, pixel);
  ExtendBox(output.changed, box);
  if (pixel == output.fill) return;
  ExtendBox(output.unlike_fill, box);
  output.unlike_fill_listed = UnlikeFillListSize + 1;
}

void CloseDrawing(DrawingContext& context) { context.open = nullptr; }
