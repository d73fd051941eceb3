// Copying the back buffer into a Windows surface in the desktop's pixel format: 32-bit XRGB as
// it is, 16-bit 5-6-5 and 15-bit 1-5-5-5 converted. Pure code, shared by Direct3D 9 and GDI.
#pragma once

#include "platform/common/screen_buffer.h"

// The pixel formats a Windows desktop can show our screen in.
enum class ShownFormat { Xrgb8888, Rgb565, Xrgb1555 };

// The pixel in a 16-bit format; the top bits of each channel, as the display shows them.
std::uint16_t ToRgb565(Pixel pixel);
std::uint16_t ToXrgb1555(Pixel pixel);
// Writes the box of `from` into a surface whose pixel at the box's top-left corner is at
// `box_origin` and whose rows are `pitch` bytes apart.
void CopyBoxToSurface(const DrawingOutput& from, const PixelBox& box, ShownFormat format,
                      void* box_origin, int pitch);
