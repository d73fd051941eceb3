// PNG files of our own pictures, written by our own code on zlib, so that the same pixels give
// the same bytes on every platform. Used by zirkulon-capture and zirkulon-icon.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/common/screen_buffer.h"

// Bytes of one encoded file.
using FileBytes = std::vector<std::uint8_t>;

// Encodes a width x height picture of 0xFFRRGGBB pixels, rows from the top, into `png`:
// indexed colour at the smallest depth (1, 2, 4 or 8 bits) when it holds at most 256 colours,
// 8-bit RGB otherwise. Returns "", or the reason.
std::string EncodePng(std::span<const Pixel> pixels, int width, int height, FileBytes& png);

// What one encoding needs and the next can reuse: zlib's state and the packed rows. Opaque; one
// per thread that encodes.
struct PngWorkspace;
PngWorkspace* NewPngWorkspace();
void FreePngWorkspace(PngWorkspace* workspace);

// A picture whose pixels outside `unlike_fill` are all `fill`, as a DrawingOutput keeps it: only
// that box is looked at pixel by pixel.
struct FilledPicture {
  std::span<const Pixel> pixels;
  int width = 0, height = 0;
  Pixel fill = 0;
  PixelBox unlike_fill;
};
// The same bytes as EncodePng gives for those pixels, with no allocation once the workspace and
// `png` have grown to the pictures' size. Returns "", or the reason.
std::string EncodePng(const FilledPicture& picture, PngWorkspace& workspace, FileBytes& png);
