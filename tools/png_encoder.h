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
