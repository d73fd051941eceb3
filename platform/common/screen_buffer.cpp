// The back buffer and drawing context shared by every backend. Clipping lives here, once:
// no coordinate, however wrong, writes outside the buffer.
#include "platform/common/screen_buffer.h"

#include <algorithm>

void ClearOutput(DrawingOutput& output) { output.pixels.fill(PixelFromColour(EraseColour)); }

int OpenDrawing(DrawingContext& context, DrawingOutput* output) {
  context.open = output;
  return output != nullptr;
}

void DrawPixel(DrawingContext& context, int x, int y, Colour colour) {
  if (context.open == nullptr) return;
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
  context.open->pixels[y * ScreenWidth + x] = PixelFromColour(colour);
}

void DrawRectangle(DrawingContext& context, int x, int y, int width, int height, Colour colour) {
  if (context.open == nullptr || width <= 0 || height <= 0) return;
  // Widen before adding: x + width must not overflow for extreme arguments.
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right =
      static_cast<int>(std::min<long long>(static_cast<long long>(x) + width, ScreenWidth));
  const int bottom =
      static_cast<int>(std::min<long long>(static_cast<long long>(y) + height, ScreenHeight));
  if (left >= right || top >= bottom) return;
  const Pixel pixel = PixelFromColour(colour);
  for (int row = top; row < bottom; ++row) {
    Pixel* line = context.open->pixels.data() + row * ScreenWidth;
    std::fill(line + left, line + right, pixel);
  }
}

void CloseDrawing(DrawingContext& context) { context.open = nullptr; }
