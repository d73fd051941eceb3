// Turning a demo's screen into bytes for files and pipes: 8-bit RGB rows, PNG files through
// our own encoder, and lossless animated WebP through libwebp's animation encoder. Used by
// zirkulon-capture.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/common/screen_buffer.h"
#include "tools/png_encoder.h"

// One screen as 640 x 480 RGB triples, row by row from the top.
using RgbScreen = std::vector<std::uint8_t>;
inline constexpr std::size_t RgbScreenBytes = ScreenPixelCount * 3;

// Fills `rgb` (resized once to RgbScreenBytes) with the screen's pixels.
inline void ToRgb(std::span<const Pixel> screen, RgbScreen& rgb) {
  rgb.resize(RgbScreenBytes);
  std::uint8_t* out = rgb.data();
  for (Pixel pixel : screen) {
    *out++ = static_cast<std::uint8_t>(pixel >> 16);
    *out++ = static_cast<std::uint8_t>(pixel >> 8);
    *out++ = static_cast<std::uint8_t>(pixel);
  }
}

// Encodes the 640 x 480 screen as a PNG into `png`: indexed colour (1 to 8 bits) when it holds
// at most 256 colours, as the demos' screens do, 8-bit RGB otherwise. Returns "", or the reason.
inline std::string EncodePng(std::span<const Pixel> screen, FileBytes& png) {
  return EncodePng(screen, ScreenWidth, ScreenHeight, png);
}

// The animation frames are shown at this rate.
inline constexpr int AnimationFramesPerSecond = 60;

// Whether this build writes animated WebP (the Windows build has no libwebp), and why
// StartWebpAnimation returned null.
bool WebpAnimationBuilt();
const char* WebpAnimationRefusal();

// An animated WebP being built, frame after frame; opaque.
struct WebpAnimation;
// Starts a lossless animation of 640 x 480 frames that loops forever; null if libwebp cannot.
WebpAnimation* StartWebpAnimation();
// Adds the screen as the next frame, shown for 1/60 s. Returns "", or the reason.
std::string AddWebpFrame(WebpAnimation* animation, std::span<const Pixel> screen);
// Ends the animation and puts the whole file into `webp`. Returns "", or the reason.
std::string FinishWebpAnimation(WebpAnimation* animation, FileBytes& webp);
// Releases the animation; harmless on null.
void FreeWebpAnimation(WebpAnimation* animation);
