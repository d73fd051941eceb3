// Turning a demo's screen into bytes for files and pipes: 8-bit RGB rows, and PNG files
// through libpng. Used by zirkulon-capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/common/screen_buffer.h"

// One screen as 640 x 480 RGB triples, row by row from the top.
using RgbScreen = std::vector<std::uint8_t>;
inline constexpr std::size_t RgbScreenBytes = ScreenPixelCount * 3;

// Fills `rgb` (resized once to RgbScreenBytes) with the screen's pixels.
void ToRgb(const DrawingOutput& screen, RgbScreen& rgb);

// Writes `rgb` as a 640 x 480 8-bit RGB PNG to `file`. Returns null, or libpng's reason.
const char* WritePng(std::FILE* file, const RgbScreen& rgb);
