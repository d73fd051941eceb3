// The X11 path's pacing arithmetic on made-up clock readings: deadlines that keep an exact
// fractional rate, restart after a stall, and follow a rate change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "platform/x11/x11_pacing.h"
#include "tests/support/case_names.h"

namespace {

constexpr std::int64_t kStart = 5'000'000'000;  // any clock reading

// Hands out `frames` deadlines to a loop that is never late; returns the last one.
std::int64_t LastOf(RetraceClock& clock, std::int64_t frames) {
  std::int64_t deadline = 0;
  for (std::int64_t i = 0; i < frames; ++i) deadline = NextRetrace(clock, deadline);
  return deadline;
}

struct RateCase {
  const char* name;
  double hz;
  friend void PrintTo(const RateCase& row, std::ostream* out) { *out << row.name; }
};

class RetraceRate : public testing::TestWithParam<RateCase> {};

// An hour of frames ends within a microsecond of where the exact rate puts it.
TEST_P(RetraceRate, KeepsTheExactRateOverAnHour) {
  const double hz = GetParam().hz;
  const auto frames = static_cast<std::int64_t>(3600 * hz);
  RetraceClock clock;
  StartRetraceClock(clock, RefreshPeriodNs(hz), kStart);
  const double exact = kStart + (frames - 1) * 1e9 / hz;
  EXPECT_NEAR(static_cast<double>(LastOf(clock, frames)), exact, 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Pacing, RetraceRate,
                         testing::Values(RateCase{"NtscRate", 60000.0 / 1001},
                                         RateCase{"Hz144", 144}, RateCase{"Hz30", 30},
                                         RateCase{"Hz59_89", 59.89}),
                         CaseName());

struct ModeCase {
  const char* name;
  ModeTimings mode;
  double hz;
  friend void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }
};

class ModeRate : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeRate, IsThePixelClockOverTheTotals) {
  EXPECT_DOUBLE_EQ(ModeRefreshHz(GetParam().mode), GetParam().hz);
}

INSTANTIATE_TEST_SUITE_P(
    Pacing, ModeRate,
    testing::Values(
        ModeCase{"Vga60", {25'175'000, 800, 525, false, false}, 25.175e6 / 420'000},
        ModeCase{"Ntsc1080", {148'351'648, 2200, 1125, false, false}, 148351648.0 / 2475000},
        ModeCase{"Interlaced1080", {74'250'000, 2200, 1125, false, true}, 60},
        ModeCase{"DoubleScan320x240", {25'175'000, 800, 525, true, false}, 25.175e6 / 840'000},
        ModeCase{"XvfbHasNoTimings", {0, 0, 0, false, false}, 0}),
    CaseName());

TEST(Pacing, NoRateReportedMeansSixtyHertz) {
  EXPECT_DOUBLE_EQ(RefreshPeriodNs(0), 1e9 / 60);
  EXPECT_DOUBLE_EQ(RefreshPeriodNs(144), 1e9 / 144);
}

// The first frame shows at once; the next one a period later.
TEST(Pacing, FirstDeadlineIsTheStart) {
  RetraceClock clock;
  StartRetraceClock(clock, 1e6, kStart);
  EXPECT_EQ(NextRetrace(clock, kStart), kStart);
  EXPECT_EQ(NextRetrace(clock, kStart + 10), kStart + 1'000'000);
}

// A loop that falls far behind starts counting again instead of racing through the backlog.
TEST(Pacing, StallRestartsTheCount) {
  RetraceClock clock;
  StartRetraceClock(clock, 1e6, kStart);
  NextRetrace(clock, kStart);
  const std::int64_t late = kStart + 50'000'000;
  EXPECT_EQ(NextRetrace(clock, late), late);
  EXPECT_EQ(NextRetrace(clock, late + 10), late + 1'000'000);
  // Late by less than a period: the deadline stands, so the lost time is made up.
  EXPECT_EQ(NextRetrace(clock, late + 2'500'000), late + 2'000'000);
}

// After a move to another monitor the next deadline is one new period after the last one.
TEST(Pacing, RateChangeContinuesFromTheLastDeadline) {
  RetraceClock clock;
  StartRetraceClock(clock, 1e6, kStart);
  const std::int64_t last = LastOf(clock, 10);
  ChangeRetracePeriod(clock, 4e6);
  EXPECT_EQ(NextRetrace(clock, last + 10), last + 4'000'000);
  EXPECT_EQ(NextRetrace(clock, last + 20), last + 8'000'000);
}

}  // namespace
