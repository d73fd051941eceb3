// Tests of the trail demo's frames on the in-memory backend: the trail of the last seven
// figures, the erase pass after the draw pass, and the screen's 256-frame period.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "programs/demos.h"
#include "tests/support/memory_run.h"

namespace {

// Green pixels of the frame's own figure that its erase pass has already blacked out.
int NewestFigureErased(const SineTable& table, int frame, std::span<const Pixel> shown) {
  std::set<int> erased;
  for (const ScreenPoint& p : TrailFigure(table, frame)) {
    const int index = p.y * ScreenWidth + p.x;
    if (shown[index] == PixelFromColour(EraseColour)) erased.insert(index);
  }
  return static_cast<int>(erased.size());
}

struct TrailStats {
  std::vector<int> green;   // green pixels after each frame
  std::vector<int> erased;  // newest-figure pixels erased in the same frame
  std::vector<bool> exact;  // whether the screen equals the model's
};

TrailStats RunTrail(int frames) {
  const SineTable table = BuildSineTable();
  TrailModel model{table};
  TrailStats stats;
  RunOnMemory(TrailDemo,
              {.close_after = frames, .on_frame = [&](int frame, auto shown) {
                 stats.green.push_back(static_cast<int>(
                     std::count(shown.begin(), shown.end(), PixelFromColour(DotColour))));
                 stats.erased.push_back(NewestFigureErased(table, frame, shown));
                 const Screen& expected = model.Step();
                 stats.exact.push_back(std::equal(shown.begin(), shown.end(), expected.begin()));
               }});
  return stats;
}

constexpr int CycleAndMore = DotCount + 20;

TEST(TrailDemo, EveryScreenMatchesTheNeverClearedModel) {
  const TrailStats stats = RunTrail(CycleAndMore);
  ASSERT_GE(stats.exact.size(), static_cast<std::size_t>(CycleAndMore));
  for (int frame = 0; frame < CycleAndMore; ++frame)
    EXPECT_TRUE(stats.exact[frame]) << "frame " << frame;
}

TEST(TrailDemo, GreenCountsGrowThenStayBelowSevenFigures) {
  const TrailStats stats = RunTrail(CycleAndMore);
  const std::vector<int> first(stats.green.begin(), stats.green.begin() + 4);
  EXPECT_EQ(first, (std::vector<int>{254, 498, 739, 974}));
  for (int frame = 0; frame < CycleAndMore; ++frame) {
    EXPECT_LE(stats.green[frame], 7 * DotCount) << "frame " << frame;
  }
}

// The erase pass runs after the draw pass, so pixels shared with the figure of seven frames
// earlier end the frame black.
TEST(TrailDemo, EraseAfterDrawBlacksOutSharedPixels) {
  const TrailStats stats = RunTrail(DotCount);
  const std::vector<int> first(stats.erased.begin(), stats.erased.begin() + 11);
  EXPECT_EQ(first, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}));
  const auto cycle_end = stats.erased.begin() + DotCount;
  EXPECT_LE(*std::max_element(stats.erased.begin(), cycle_end), 18);
  EXPECT_EQ(std::count_if(stats.erased.begin(), cycle_end, [](int n) { return n > 0; }), 230)
      << "frames of one cycle with at least one newest pixel erased";
}

TEST(TrailDemo, ScreenRepeatsEvery256FramesFromFrameSix) {
  const MemoryRun run = RunOnMemory(TrailDemo, {.close_after = CycleAndMore});
  for (int frame = 6; frame + DotCount < CycleAndMore; ++frame) {
    EXPECT_EQ(run.hashes[frame], run.hashes[frame + DotCount]) << "frame " << frame;
  }
  // Before frame 6 the trail is still filling up, so the first cycle differs there.
  EXPECT_NE(run.hashes[5], run.hashes[5 + DotCount]);
}

TEST(TrailDemo, OpensItsOwnWindowTitle) {
  const MemoryRun run = RunOnMemory(TrailDemo, {.close_after = 1});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(MemoryWindowTitle(), "Zirkulon Trail");
}

}  // namespace
