// Screens as RGB bytes and PNG files, through libpng's simplified write interface, which keeps
// libpng's error handling (a longjmp) inside libpng.
#include "tools/screen_image.h"

#include <png.h>

void ToRgb(const DrawingOutput& screen, RgbScreen& rgb) {
  rgb.resize(RgbScreenBytes);
  std::uint8_t* out = rgb.data();
  for (Pixel pixel : screen.pixels) {
    *out++ = static_cast<std::uint8_t>(pixel >> 16);
    *out++ = static_cast<std::uint8_t>(pixel >> 8);
    *out++ = static_cast<std::uint8_t>(pixel);
  }
}

const char* WritePng(std::FILE* file, const RgbScreen& rgb) {
  static char reason[64];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = ScreenWidth;
  image.height = ScreenHeight;
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_stdio(&image, file, 0, rgb.data(), ScreenWidth * 3, nullptr) != 0) {
    return nullptr;
  }
  std::snprintf(reason, sizeof reason, "%s", image.message);
  png_image_free(&image);
  return reason;
}
