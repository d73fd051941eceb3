// The animation's steps per second as a user's screen shows them: screenshots of the window,
// each matched to its frame number, and the straight line through frame number against time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tests/e2e/x11/x11_session.h"
#include "tests/support/frame_catalogue.h"

// What a measurement saw: steps per second (0 with fewer than two matched screenshots), how
// many screenshots matched no frame of the demo, and of those how many were torn: every pixel
// that of one of the frames shown from the exact screenshot before it to the exact one after.
struct StepRate {
  double steps_per_second = 0;
  int screenshots = 0;
  int unmatched = 0;
  int torn = 0;
};

// Screenshots `window` for `seconds`, a few dozen a second, matching each against `frames`
// (frame numbers by screen hash, one whole cycle). Frames are unwrapped across the 256-frame
// cycle, so screenshots must come less than a cycle apart: true up to about 5,000 steps/s.
StepRate MeasureStepRate(Display* x, Window window,
                         const std::unordered_map<std::uint64_t, int>& frames, double seconds);
// The same, also telling torn screenshots among those that match no frame by the lit pixels of
// each frame (`lit`, from SettledLitFrames with `first_settled_frame`). The measurement begins
// with an exact screenshot and ends with one (each waited for up to StateDeadline), so that
// every torn one lies between two. Torn screenshots count as unmatched too.
StepRate MeasureStepRate(Display* x, Window window,
                         const std::unordered_map<std::uint64_t, int>& frames,
                         const std::vector<LitPixels>& lit, int first_settled_frame,
                         double seconds);
