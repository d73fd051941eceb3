// The check every end-to-end test makes of a running demo's window: screenshots a little apart
// are each an exact frame of the demo, and the frames move on; and a scaled screen read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <set>
#include <thread>
#include <vector>

#include "platform/common/screen_buffer.h"

// Takes `screenshots` screenshots `apart`, each read by `frame_shown` as a frame number (-1: no
// frame of the demo); each must be a frame, and they must not all be the same one.
template <typename FrameShown>
void ExpectExactMovingFrames(FrameShown frame_shown, int screenshots,
                             std::chrono::milliseconds apart = std::chrono::milliseconds(120)) {
  std::set<int> seen;
  for (int i = 0; i < screenshots; ++i) {
    const int frame = frame_shown();
    EXPECT_NE(frame, -1) << "screenshot " << i << " is no frame of the demo";
    seen.insert(frame);
    std::this_thread::sleep_for(apart);
  }
  EXPECT_GE(seen.size(), 2u) << "the animation stands still";
}

// The screen a screenshot of the client area's top-left 640S x 480S device pixels shows, each
// screen pixel an S x S block; empty where the size is another or a block is not one colour.
inline std::vector<Pixel> ScreenFromBlocks(const std::vector<Pixel>& shot, int scale) {
  if (shot.size() != static_cast<std::size_t>(ScreenPixelCount) * scale * scale) return {};
  std::vector<Pixel> screen(ScreenPixelCount);
  for (int y = 0; y < ScreenHeight * scale; ++y) {
    for (int x = 0; x < ScreenWidth * scale; ++x) {
      const Pixel shown = shot[static_cast<std::size_t>(y) * ScreenWidth * scale + x];
      Pixel& pixel = screen[static_cast<std::size_t>(y / scale) * ScreenWidth + x / scale];
      if (x % scale == 0 && y % scale == 0) pixel = shown;
      if (shown != pixel) return {};
    }
  }
  return screen;
}
