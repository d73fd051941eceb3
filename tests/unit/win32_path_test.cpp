// The Win32 backend's choice of present path as rules on plain values: Direct3D 9 or GDI by the
// test controls, the adapter and the screen's scale, and the present cost that sends Direct3D 9
// to GDI, judged on the very figure the program reports.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/win32/win32_screen.h"
#include "tests/support/case_names.h"

namespace {

struct CostCase {
  const char* name;
  double cpu_seconds, wall_seconds;
  int tenths;  // the figure reported, in tenths of a percent of a core
  bool too_costly;
  friend void PrintTo(const CostCase& row, std::ostream* out) { *out << row.name; }
};

class PresentCost : public testing::TestWithParam<CostCase> {};

// Over the measured presents, whatever the reading: more than 3.0 % of a core as reported goes
// to GDI, 3.0 % itself and less stays; a figure that rounds to 3.0 % stays from either side.
TEST_P(PresentCost, JudgesTheFigureItReports) {
  const CostCase& c = GetParam();
  const int tenths = PresentCostTenths(c.cpu_seconds, c.wall_seconds);
  EXPECT_EQ(tenths, c.tenths) << c.cpu_seconds << " s of CPU over " << c.wall_seconds << " s";
  EXPECT_EQ(PresentsTooCostly(tenths), c.too_costly)
      << "reported as " << tenths / 10 << "." << tenths % 10 << " %";
}

// Presents 30 to 150 at 60 Hz.
constexpr double Wall = static_cast<double>(CostProbePresents) / 60;
// NOTE: CPU time comes in ticks of up to 15.6 ms (Windows; Wine's are 10 ms): a reading over the
// measured presents may be a tick off either way.
constexpr double CpuTick = 0.0156;

INSTANTIATE_TEST_SUITE_P(
    Win32Present, PresentCost,
    testing::Values(CostCase{"GpuReadATickOver", 0.02 * Wall + CpuTick, Wall, 28, false},
                    CostCase{"GpuReadExactly", 0.02 * Wall, Wall, 20, false},
                    CostCase{"Wine10Measured25", 0.025 * Wall, Wall, 25, false},
                    CostCase{"RoundedUpTo30", 0.02951 * Wall, Wall, 30, false},
                    CostCase{"Exactly30", 0.03 * Wall, Wall, 30, false},
                    CostCase{"RoundedDownTo30", 0.03049 * Wall, Wall, 30, false},
                    CostCase{"RoundedUpTo31", 0.03051 * Wall, Wall, 31, true},
                    CostCase{"Exactly31", 0.031 * Wall, Wall, 31, true},
                    CostCase{"SoftwareReadATickUnder", 0.05 * Wall - CpuTick, Wall, 42, true},
                    CostCase{"SoftwareReadExactly", 0.05 * Wall, Wall, 50, true},
                    CostCase{"WholeCore", 1.0 * Wall - CpuTick, Wall, 992, true},
                    CostCase{"NoCpuTime", 0, Wall, 0, false},
                    CostCase{"NoWallTime", 0.1, 0, 0, false},
                    CostCase{"AHugeShare", 1e9, 1e-9, 1'000'000, true}),
    CaseName());

// Which way the screen is shown; null for Direct3D 9 (tried, with GDI where it fails).
struct PathCase {
  const char* name;
  PathRules rules;
  int scale;
  const char* why_gdi;
  friend void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }
};

class PresentPathChoice : public testing::TestWithParam<PathCase> {};

// Direct3D 9 only where it shows the screen 1:1 and a graphics processor draws it (or it is
// tried as if one did); GDI at any scale above 1, whose exact blocks Direct3D 9 would filter;
// either path alone where the test controls allow only it.
TEST_P(PresentPathChoice, IsGdiAtAScaleAndWithoutAGraphicsProcessor) {
  const PathCase& c = GetParam();
  const char* why = WhyNotDirect3D(c.rules, c.scale);
  EXPECT_EQ(why == nullptr, c.why_gdi == nullptr) << (why ? why : "Direct3D 9");
  if (why != nullptr && c.why_gdi != nullptr) {
    EXPECT_EQ(std::string(why), c.why_gdi);
  }
}

constexpr PathRules Gpu{true, true, false, false};
constexpr PathRules NoGpu{true, true, false, true};
constexpr PathRules NoGpuTried{true, true, true, true};
constexpr PathRules GdiOnly{false, true, false, false};
constexpr PathRules Direct3DOnly{true, false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Win32Present, PresentPathChoice,
    testing::Values(PathCase{"GpuAt100Percent", Gpu, 1, nullptr},
                    PathCase{"GpuAt200Percent", Gpu, 2, "a scaled screen"},
                    PathCase{"GpuAt300Percent", Gpu, 3, "a scaled screen"},
                    PathCase{"TriedAt100Percent", NoGpuTried, 1, nullptr},
                    PathCase{"TriedAt200Percent", NoGpuTried, 2, "a scaled screen"},
                    PathCase{"NoGpuAt100Percent", NoGpu, 1, "no graphics processor"},
                    PathCase{"NoGpuAt200Percent", NoGpu, 2, "a scaled screen"},
                    PathCase{"GdiAsked", GdiOnly, 1, ""},
                    PathCase{"GdiAskedAt200Percent", GdiOnly, 2, ""},
                    PathCase{"Direct3DAskedAt200Percent", Direct3DOnly, 2, nullptr},
                    PathCase{"Direct3DAskedWithoutAGpu", Direct3DOnly, 1, nullptr}),
    CaseName());

}  // namespace
