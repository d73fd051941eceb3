// The check every end-to-end test makes of a running demo's window: screenshots a little apart
// are each an exact frame of the demo, and the frames move on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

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
