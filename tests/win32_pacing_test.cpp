// The Win32 backend's pacing and sizing as arithmetic: the refresh clock's deadlines at whole and
// fractional rates, its restart after a stall, the Direct3D 9 presentation it asks for, and the
// scale of the screen at each monitor DPI.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/win32/win32_screen.h"
#include "tests/case_names.h"

namespace {

// Wine's and most machines' performance counter: 10 MHz.
constexpr long long TicksPerSecond = 10'000'000;

struct ClockCase {
  const char* name;
  RefreshRate rate;
  long steps;
  long long expected_ticks;  // from the start to the deadline after `steps` on-time steps
  friend void PrintTo(const ClockCase& row, std::ostream* out) { *out << row.name; }
};

class ClockPeriods : public testing::TestWithParam<ClockCase> {};

// On-time steps land exactly where the rate puts them: no tick of a fractional period is lost
// or gained, however many steps.
TEST_P(ClockPeriods, DeadlinesFollowTheExactRate) {
  const ClockCase& c = GetParam();
  RefreshClock clock;
  SetClockRate(clock, TicksPerSecond, c.rate, 0);
  long long deadline = 0;
  for (long i = 0; i < c.steps; ++i) deadline = AdvanceDeadline(clock, deadline);
  EXPECT_EQ(deadline, c.expected_ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Win32Pacing, ClockPeriods,
    testing::Values(
        ClockCase{"Whole60", {60, 1}, 60, TicksPerSecond},
        ClockCase{"Whole144ForAMinute", {144, 1}, 144 * 60, 60 * TicksPerSecond},
        // 59.94 Hz as Windows gives it: 60000/1001, 166,833.33 ticks a period.
        ClockCase{"NtscRateFor1001Seconds", {60000, 1001}, 60000, 1001 * TicksPerSecond},
        ClockCase{"Rational143981Over1000", {143981, 1000}, 143981, 1000 * TicksPerSecond},
        // Windows' "don't know": 60 Hz.
        ClockCase{"UnknownRateIsSixty", {0, 1}, 60, TicksPerSecond}),
    CaseName());

struct RestartCase {
  const char* name;
  long long late_by;       // how far past its deadline the step comes, in periods
  bool restarts_from_now;  // the next deadline is now, not one period on
  friend void PrintTo(const RestartCase& row, std::ostream* out) { *out << row.name; }
};

class ClockRestart : public testing::TestWithParam<RestartCase> {};

// A step up to a period late keeps the count (the next one comes sooner); a stall of more than
// a period starts again from now, without a burst of presents to catch up.
TEST_P(ClockRestart, StartsAgainOnlyAfterAStallOfMoreThanAPeriod) {
  const RestartCase& c = GetParam();
  RefreshClock clock;
  SetClockRate(clock, TicksPerSecond, {100, 1}, 0);
  constexpr long long Period = TicksPerSecond / 100;
  const long long now = Period + c.late_by * Period;
  const long long deadline = AdvanceDeadline(clock, now);
  EXPECT_EQ(deadline, c.restarts_from_now ? now : Period);
  // And from there, one period at a time again.
  EXPECT_EQ(AdvanceDeadline(clock, deadline), deadline + Period);
}

INSTANTIATE_TEST_SUITE_P(Win32Pacing, ClockRestart,
                         testing::Values(RestartCase{"OnTime", 0, false},
                                         RestartCase{"APeriodLate", 1, false},
                                         RestartCase{"TwoPeriodsLate", 2, true},
                                         RestartCase{"ASecondLate", 100, true}),
                         CaseName());

// A copy swap keeps the back buffer for repaints; interval one is one present per refresh;
// no multisampling, one back buffer of the screen's size in the desktop's format, windowed.
TEST(Win32Present, AsksForOneCopiedBackBufferShownOncePerRefresh) {
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  const D3DPRESENT_PARAMETERS p = ScreenPresentParameters(window, D3DFMT_R5G6B5);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(p.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
  EXPECT_EQ(p.BackBufferCount, 1u);
  EXPECT_EQ(p.BackBufferWidth, static_cast<UINT>(ScreenWidth));
  EXPECT_EQ(p.BackBufferHeight, static_cast<UINT>(ScreenHeight));
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_TRUE(p.Windowed);
  EXPECT_EQ(p.hDeviceWindow, window);
  EXPECT_FALSE(p.EnableAutoDepthStencil);
}

// Whole scales only, the largest that fits: 150 % stays 1:1, 250 % is 2 x 2 blocks.
TEST(Win32Scale, IsTheLargestWholeScaleThatFits) {
  const struct {
    int dpi, scale;
  } rows[] = {{96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {240, 2}, {288, 3}, {0, 1}, {-5, 1}};
  for (const auto& row : rows) EXPECT_EQ(ScaleForDpi(row.dpi), row.scale) << row.dpi << " DPI";
}

}  // namespace
