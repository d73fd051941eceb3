// Tests of the plain demo's frames on the in-memory backend: each screen holds exactly its
// figure in green on black, and the animation repeats every 256 frames.
#include <gtest/gtest.h>

#include "programs/demos.h"
#include "tests/support/memory_run.h"

namespace {

// Runs the plain demo in memory and compares its frames with screens painted here from the same
// sine table and PlainFigure. The first test compares whole kept screens, the second only hashes,
// over a full cycle and four frames more.
Screen ExpectedPlainScreen(const SineTable& table, int frame) {
  Screen screen = BlackScreen();
  Paint(screen, PlainFigure(table, frame), DotColour);
  return screen;
}

TEST(PlainDemo, FirstFramesHoldExactlyTheirFigure) {
  struct Case {
    int frame;
    int green_pixels;
  };
  const MemoryRun run = RunOnMemory(PlainDemo, {.close_after = 3, .keep_frames = {0, 1, 2}});
  const SineTable table = BuildSineTable();
  for (const Case c : {Case{0, 249}, Case{1, 252}, Case{2, 251}}) {
    const Screen& shown = run.screens.at(c.frame);
    EXPECT_EQ(CountPixels(shown, DotColour), c.green_pixels) << "frame " << c.frame;
    // Green and black must add up to the whole screen, so a stray pixel of a third colour fails
    // even where the green count is right.
    EXPECT_EQ(CountPixels(shown, DotColour) + CountPixels(shown, EraseColour), ScreenPixelCount)
        << "frame " << c.frame << " has a pixel neither green nor black";
    EXPECT_TRUE(shown == ExpectedPlainScreen(table, c.frame)) << "frame " << c.frame;
  }
}

TEST(PlainDemo, EveryFrameOfACycleIsExactAndRepeats) {
  const MemoryRun run = RunOnMemory(PlainDemo, {.close_after = DotCount + 4});
  const SineTable table = BuildSineTable();
  // Stops the test before the loops below index past the recorded hashes.
  ASSERT_GE(run.hashes.size(), static_cast<std::size_t>(DotCount + 4));
  for (int frame = 0; frame < DotCount + 4; ++frame) {
    EXPECT_EQ(run.hashes[frame], HashScreen(ExpectedPlainScreen(table, frame)))
        << "frame " << frame;
  }
  // Compares frame 0 with frame DotCount, and so on up to frame 3, the last pair the run is long
  // enough for.
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(run.hashes[frame], run.hashes[frame + DotCount]) << "frame " << frame;
  }
  // Without this, a picture that never moved would pass the repeat check.
  EXPECT_NE(run.hashes[0], run.hashes[1]);
}

}  // namespace
