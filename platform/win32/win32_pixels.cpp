// Copying the back buffer into a Windows surface in the desktop's pixel format. 32-bit XRGB
// stores our pixels byte for byte, so its rows are copied as they are.
#include "platform/win32/win32_pixels.h"

#include <cstring>

namespace {

// Source rows are indexed in screen coordinates, while `origin` is already the box's corner, so
// output rows count from zero. `pitch` is in bytes, and any padding past the box stays untouched.
template <typename Convert>
void ConvertRows(const DrawingOutput& from, const PixelBox& box, unsigned char* origin, int pitch,
                 Convert convert) {
  for (int row = box.top; row < box.bottom; ++row) {
    const Pixel* in = &from.pixels[row * ScreenWidth + box.left];
    unsigned char* out = origin + (row - box.top) * pitch;
    for (int column = box.left; column < box.right; ++column, out += 2) {
      const std::uint16_t shown = convert(*in++);
      // Copied as bytes, so `out` needs no 16-bit alignment.
      std::memcpy(out, &shown, sizeof shown);
    }
  }
}

}  // namespace

// Each shift drops a channel's low bits and lands the rest in its field: 0x00FF8040 gives 0xF800 |
// 0x0400 | 0x0008 = 0xFC08.
std::uint16_t ToRgb565(Pixel pixel) {
  return static_cast<std::uint16_t>((pixel >> 8 & 0xF800) | (pixel >> 5 & 0x07E0) |
                                    (pixel >> 3 & 0x001F));
}

// Green keeps five bits here and the top bit stays zero: 0x00FF8040 gives 0x7E08.
std::uint16_t ToXrgb1555(Pixel pixel) {
  return static_cast<std::uint16_t>((pixel >> 9 & 0x7C00) | (pixel >> 6 & 0x03E0) |
                                    (pixel >> 3 & 0x001F));
}

// Nothing is clipped: the box must lie within the screen and the surface.
void CopyBoxToSurface(const DrawingOutput& from, const PixelBox& box, ShownFormat format,
                      void* box_origin, int pitch) {
  if (box.Empty()) return;
  auto* origin = static_cast<unsigned char*>(box_origin);
  switch (format) {
    case ShownFormat::Xrgb8888:
      for (int row = box.top; row < box.bottom; ++row) {
        std::memcpy(origin + (row - box.top) * pitch, &from.pixels[row * ScreenWidth + box.left],
                    (box.right - box.left) * sizeof(Pixel));
      }
      return;
    case ShownFormat::Rgb565:
      return ConvertRows(from, box, origin, pitch, ToRgb565);
    case ShownFormat::Xrgb1555:
      return ConvertRows(from, box, origin, pitch, ToXrgb1555);
  }
}
