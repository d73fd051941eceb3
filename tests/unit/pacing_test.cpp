// The X11 path's pacing arithmetic on made-up mode timings: the exact rational refresh rate of a
// mode, double-scan and interlaced ones too. The clock it drives has its own retrace_clock_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "platform/x11/x11_pacing.h"
#include "tests/support/case_names.h"

namespace {

// Checks ModeRefreshRate against modes whose rate is known, each row giving the rate both as a
// fraction and in hertz. The test compares the fraction exactly and then the quotient, while a row
// with hz 0 stands for a mode without timings.
struct ModeCase {
  const char* name;
  ModeTimings mode;
  RetraceRate rate;  // the same rate, however written
  double hz;
  friend void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }
};

class ModeRate : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeRate, IsThePixelClockOverTheTotals) {
  const ModeCase& c = GetParam();
  const RetraceRate rate = ModeRefreshRate(c.mode);
  // Cross-multiplying accepts any form of the same fraction: 60/1 equals 148'500'000/2'475'000. A
  // result of 0/0 would also pass here, but its quotient is not a number and fails the check
  // below.
  EXPECT_EQ(rate.numerator * c.rate.denominator, c.rate.numerator * rate.denominator)
      << rate.numerator << "/" << rate.denominator;
  if (c.hz > 0) {
    EXPECT_DOUBLE_EQ(static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator),
                     c.hz);
  } else {
    EXPECT_EQ(rate.numerator, 0) << "says nothing, so that the clock runs at 60 Hz";
  }
}

// Interlacing doubles the rate: 74'250'000 / (2200 * 1125) is 30, so 60 is expected. Double scan
// halves it, which is why 800 * 525 = 420'000 becomes 840'000.
INSTANTIATE_TEST_SUITE_P(
    Pacing, ModeRate,
    testing::Values(ModeCase{"Vga60",
                             {25'175'000, 800, 525, false, false},
                             {25'175'000, 420'000},
                             25.175e6 / 420'000},
                    ModeCase{"Ntsc1080",
                             {148'351'648, 2200, 1125, false, false},
                             {148'351'648, 2'475'000},
                             148351648.0 / 2475000},
                    ModeCase{"Interlaced1080", {74'250'000, 2200, 1125, false, true}, {60, 1}, 60},
                    ModeCase{"DoubleScan320x240",
                             {25'175'000, 800, 525, true, false},
                             {25'175'000, 840'000},
                             25.175e6 / 840'000},
                    ModeCase{"XvfbHasNoTimings", {0, 0, 0, false, false}, {0, 1}, 0}),
    CaseName());

}  // namespace
