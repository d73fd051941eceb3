// Tests of the dot-figure core: the exact sine table, the first points of both mappings, the
// bounds of every figure and the wrap of the phase arithmetic.
#include "core/dot_figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <utility>

#include "tests/support/case_names.h"
#include "tests/support/expected_figures.h"

namespace {

// Built once, on first use, and shared read-only by the tests, which would otherwise rebuild it
// for each of many thousands of walks.
const SineTable& Table() {
  static const SineTable table = BuildSineTable();
  return table;
}

// The reference first quarter, T[0] to T[64]; the rest follows from the sine's symmetries.
constexpr int FirstQuarter[65] = {
    0,  1,  3,  4,  6,  7,  9,  10, 12, 13, 15, 16, 18, 19, 21, 22, 24, 25, 26, 28, 29, 31,
    32, 33, 35, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 54,
    55, 56, 56, 57, 58, 58, 59, 59, 60, 60, 61, 61, 61, 62, 62, 62, 62, 62, 62, 62, 62};

// The second half is the first negated, and the second quarter mirrors the first. For example 100
// reads FirstQuarter[28] = 39, and 200 becomes -ReferenceEntry(72) = -FirstQuarter[56] = -61. The
// recursion goes one level deep for indices below 256.
int ReferenceEntry(int i) {
  if (i >= 128) return -ReferenceEntry(i - 128);
  return i <= 64 ? FirstQuarter[i] : FirstQuarter[128 - i];
}

TEST(SineTable, MatchesReferenceEntryForEntry) {
  for (int i = 0; i < DotCount; ++i) {
    EXPECT_EQ(Table()[static_cast<std::uint8_t>(i)], ReferenceEntry(i)) << "index " << i;
  }
}

TEST(SineTable, PeaksAreTruncatedTo62NotRoundedTo63) {
  for (int i = 0; i < DotCount; ++i) {
    // FirstQuarter first reaches 62 at 57, whose mirror is 128 - 57 = 71; adding 128 to both gives
    // 185 and 199. Zero marks an index outside the peaks, where the size must stay below 62.
    const int expected_peak = (i >= 57 && i <= 71) ? 62 : (i >= 185 && i <= 199) ? -62 : 0;
    if (expected_peak != 0)
      EXPECT_EQ(Table().values[i], expected_peak) << "index " << i;
    else
      EXPECT_LT(std::abs(Table().values[i]), 62) << "index " << i;
  }
}

struct FirstPointsCase {
  const char* name;
  PhaseSet start;
  DotMapping mapping;
  std::vector<ScreenPoint> expected;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const FirstPointsCase& row, std::ostream* out) { *out << row.name; }
};

class FirstPoints : public testing::TestWithParam<FirstPointsCase> {};

TEST_P(FirstPoints, WalkBeginsWithReferencePoints) {
  const auto& c = GetParam();
  const Figure figure = DotWalk(Table(), c.start, c.mapping);
  // Only as many dots as the row lists are compared, eight or four; the rest of the figure is
  // covered by the closed-form test below.
  for (std::size_t k = 0; k < c.expected.size(); ++k) {
    EXPECT_EQ(figure[k], c.expected[k])
        << "dot " << k << ": expected (" << c.expected[k].x << ", " << c.expected[k].y << "), got ("
        << figure[k].x << ", " << figure[k].y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    DotWalk, FirstPoints,
    testing::Values(FirstPointsCase{"SwappedFromZero",
                                    {0, 0, 0, 0},
                                    DotMapping::SwappedAxes,
                                    {{240, 240},
                                     {244, 245},
                                     {249, 252},
                                     {253, 257},
                                     {258, 264},
                                     {262, 269},
                                     {267, 275},
                                     {271, 281}}},
                    FirstPointsCase{"QuarterShiftedFromZero",
                                    {0, 0, 0, 0},
                                    DotMapping::QuarterShiftedX,
                                    {{364, 240},
                                     {364, 244},
                                     {364, 249},
                                     {363, 253},
                                     {362, 258},
                                     {360, 262},
                                     {358, 267},
                                     {356, 271}}},
                    FirstPointsCase{"SwappedSecondFrame",
                                    {1, 0, 255, 0},
                                    DotMapping::SwappedAxes,
                                    {{239, 241}, {243, 247}, {247, 253}, {252, 259}}},
                    FirstPointsCase{"QuarterShiftedSecondFrame",
                                    {1, 0, 255, 0},
                                    DotMapping::QuarterShiftedX,
                                    {{364, 239}, {364, 243}, {364, 247}, {363, 252}}}),
    CaseName());

TEST(DotWalk, CoincidingDotsAtStartPhasesZero) {
  struct Case {
    DotMapping mapping;
    std::size_t distinct;
  };
  for (const Case c :
       {Case{DotMapping::SwappedAxes, 249}, Case{DotMapping::QuarterShiftedX, 255}}) {
    const Figure figure = DotWalk(Table(), {}, c.mapping);
    std::set<std::pair<int, int>> pixels;
    // The set keeps one copy of each position, so its size is the number of different pixels lit:
    // 249 means that 7 of 256 dots fall on others.
    for (const ScreenPoint& p : figure) pixels.insert({p.x, p.y});
    EXPECT_EQ(pixels.size(), c.distinct) << "mapping " << static_cast<int>(c.mapping);
  }
}

// Each coordinate is 240 plus two table entries of at most 62 either way, hence 240 - 124 = 116
// and 240 + 124 = 364.
TEST(DotWalk, EveryFigureStaysInside116To364) {
  for (DotMapping mapping : {DotMapping::SwappedAxes, DotMapping::QuarterShiftedX}) {
    // Start values beyond any expected coordinate, so the first point replaces both.
    int low = 1000, high = -1000;
    for (int a = 0; a < DotCount; ++a) {
      for (int b = 0; b < DotCount; ++b) {
        // The second and fourth phases can stay 0 because AdvancePhases does not change them; the
        // two loops thus cover every start that an animation begun at zero can reach.
        const PhaseSet start{static_cast<std::uint8_t>(a), 0, static_cast<std::uint8_t>(b), 0};
        for (const ScreenPoint& p : DotWalk(Table(), start, mapping)) {
          low = std::min({low, p.x, p.y});
          high = std::max({high, p.x, p.y});
        }
      }
    }
    EXPECT_GE(low, 116);
    EXPECT_LE(high, 364);
  }
}

TEST(DotWalk, QuarterShiftWrapsTheIndexNotThePhase) {
  // Phase 200 read a quarter ahead is index 8; phase 0 a quarter ahead is the peak at 64.
  const Figure figure = DotWalk(Table(), {200, 0, 0, 0}, DotMapping::QuarterShiftedX);
  // 200 + 64 = 264, which is 8 modulo 256. The sum is 240 + 12 + 62 = 314.
  EXPECT_EQ(figure[0].x, FigureCentre + Table()[8] + Table()[64]);
  // The third and fourth phases are 0 and the table is 0 there, so nothing is added to the centre.
  EXPECT_EQ(figure[0].y, FigureCentre);
}

TEST(AdvancePhases, WrapsAtBothEnds) {
  struct Case {
    PhaseSet before, after;
  };
  // The first phase goes up by one and the third down by one: 255 becomes 0 and 0 becomes 255. The
  // other two keep their values, even at 255.
  for (const Case c : {Case{{255, 0, 0, 0}, {0, 0, 255, 0}}, Case{{0, 9, 7, 200}, {1, 9, 6, 200}},
                       Case{{128, 255, 1, 255}, {129, 255, 0, 255}}}) {
    // A copy, because the advance changes its argument in place and the failure message still
    // needs the phases from before.
    PhaseSet phases = c.before;
    AdvancePhases(phases);
    // The unary plus turns the 8-bit phases into int, so that they print as numbers and not as
    // characters.
    EXPECT_EQ(phases, c.after) << "from (" << +c.before.p1 << ", " << +c.before.p2 << ", "
                               << +c.before.p3 << ", " << +c.before.p4 << ")";
  }
}

// The walk and the advance together give each demo's closed-form dot positions, frame by frame.
TEST(DotWalk, AdvancedWalksMatchTheClosedForms) {
  PhaseSet start{};
  // Two full cycles, so the second also proves that the phases return to their start after 256
  // steps.
  for (int frame = 0; frame < 2 * DotCount; ++frame) {
    EXPECT_EQ(DotWalk(Table(), start, DotMapping::SwappedAxes), PlainFigure(Table(), frame))
        << "plain frame " << frame;
    EXPECT_EQ(DotWalk(Table(), start, DotMapping::QuarterShiftedX), TrailFigure(Table(), frame))
        << "trail frame " << frame;
    // Once per frame and after both comparisons, since both mappings are checked from the same
    // phases.
    AdvancePhases(start);
  }
}

}  // namespace
