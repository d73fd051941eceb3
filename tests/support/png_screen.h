// Reads a PNG file written by zirkulon-capture back into a screen, for the tests that check its
// pictures pixel for pixel against the demos' frames.
#pragma once

#include <png.h>

#include <filesystem>
#include <vector>

#include "platform/common/screen_buffer.h"

// The PNG's pixels in the back buffer's own format (0xFFRRGGBB), or empty if it is no
// 640 x 480 PNG.
inline std::vector<Pixel> DecodePngScreen(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  if (image.width != ScreenWidth || image.height != ScreenHeight) {
    png_image_free(&image);
    return {};
  }
  image.format = PNG_FORMAT_BGRA;  // byte order B, G, R, A: a little-endian 0xAARRGGBB
  std::vector<Pixel> pixels(ScreenPixelCount);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}
