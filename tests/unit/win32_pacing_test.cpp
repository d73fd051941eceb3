// The Win32 backend's pacing and sizing as arithmetic: the display configuration's rates (the
// clock they drive has its own retrace_clock_test), the Direct3D 9 presentation it asks for, the
// adapters taken for software, and the scale of the screen at each monitor DPI and work area, and
// after a move to another monitor.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/win32/win32_screen.h"
#include "tests/support/case_names.h"

namespace {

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

struct PathRateCase {
  const char* name;
  UINT32 numerator, denominator;  // as QueryDisplayConfig gives the path's rate
  RefreshRate expected;
  friend void PrintTo(const PathRateCase& row, std::ostream* out) { *out << row.name; }
};

class DisplayPathRate : public testing::TestWithParam<PathRateCase> {};

// The display configuration's rational rate is kept as it is: 59.94 Hz stays 60000/1001, not
// 59 or 60; what says nothing leaves the rate to the display mode.
TEST_P(DisplayPathRate, KeepsTheExactRational) {
  const PathRateCase& c = GetParam();
  const RefreshRate rate = RateOfDisplayPath(c.numerator, c.denominator);
  EXPECT_EQ(rate.numerator, c.expected.numerator);
  if (c.expected.numerator > 0) {
    EXPECT_EQ(rate.denominator, c.expected.denominator);
  }
}

INSTANTIATE_TEST_SUITE_P(Win32Monitor, DisplayPathRate,
                         testing::Values(PathRateCase{"Ntsc5994", 60000, 1001, {60000, 1001}},
                                         PathRateCase{"Whole60", 60, 1, {60, 1}},
                                         PathRateCase{
                                             "Millihertz144", 144000, 1000, {144000, 1000}},
                                         PathRateCase{"Ntsc11988", 120000, 1001, {120000, 1001}},
                                         PathRateCase{"NothingSaid", 0, 0, {0, 1}},
                                         PathRateCase{"DefaultRate", 1, 1, {0, 1}},
                                         PathRateCase{"ZeroOverOne", 0, 1, {0, 1}}),
                         CaseName());

struct AdapterCase {
  const char* name;
  const wchar_t* device_id;  // DISPLAY_DEVICE's DeviceID
  bool says_none;
  friend void PrintTo(const AdapterCase& row, std::ostream* out) { *out << row.name; }
};

class Adapter : public testing::TestWithParam<AdapterCase> {};

// Wine's adapter without a GPU, Mesa's software device and Microsoft's software adapters say
// there is no graphics processor; a GPU of any PCI vendor, or an ID that says nothing, do not.
TEST_P(Adapter, SaysWhetherAGraphicsProcessorIsBehindIt) {
  const AdapterCase& c = GetParam();
  EXPECT_EQ(SaysNoGraphicsProcessor(c.device_id), c.says_none);
}

INSTANTIATE_TEST_SUITE_P(
    Win32Monitor, Adapter,
    testing::Values(
        AdapterCase{"WineWithoutGpu", L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00", true},
        AdapterCase{"MesaSoftwareVulkan", L"PCI\\VEN_10005&DEV_0000&SUBSYS_00000000&REV_00", true},
        AdapterCase{"MicrosoftBasicRender", L"PCI\\VEN_1414&DEV_008C&SUBSYS_00000000&REV_00", true},
        AdapterCase{"Nvidia", L"PCI\\VEN_10DE&DEV_2484&SUBSYS_146B10DE&REV_A1", false},
        AdapterCase{"IntelLowerCase", L"pci\\ven_8086&dev_9a49", false},
        AdapterCase{"Amd", L"PCI\\VEN_1002&DEV_73BF", false},
        AdapterCase{"NotPci", L"ROOT\\DISPLAY\\0000", false}, AdapterCase{"Empty", L"", false}),
    CaseName());

struct FitCase {
  const char* name;
  int dpi;
  int work_width, work_height;
  int frame_width, frame_height;  // what the window's frame adds at that DPI
  int scale;
  friend void PrintTo(const FitCase& row, std::ostream* out) { *out << row.name; }
};

class FittedScaleOf : public testing::TestWithParam<FitCase> {};

// The largest whole scale up to the monitor's whose whole window fits the work area, and at
// least one: at 288 DPI on 1280 x 1024, 2 would need 1280 + the frame's width.
TEST_P(FittedScaleOf, IsTheLargestThatFitsTheWorkArea) {
  const FitCase& c = GetParam();
  const MonitorFit monitor{c.dpi, c.work_width, c.work_height, c.frame_width, c.frame_height};
  EXPECT_EQ(FittedScale(monitor), c.scale)
      << c.dpi << " DPI on " << c.work_width << " x " << c.work_height;
}

INSTANTIATE_TEST_SUITE_P(
    Win32Scale, FittedScaleOf,
    testing::Values(FitCase{"At288On1280x1024", 288, 1280, 1024, 18, 87, 1},
                    FitCase{"At192On1366x768", 192, 1366, 768, 12, 58, 1},
                    FitCase{"At192On1366x728WithATaskbar", 192, 1366, 728, 12, 58, 1},
                    FitCase{"At288On1920x1160", 288, 1920, 1160, 18, 87, 2},
                    FitCase{"At288On2560x1600", 288, 2560, 1600, 18, 87, 3},
                    FitCase{"At192On2560x1600", 192, 2560, 1600, 12, 58, 2},
                    FitCase{"At192JustFits", 192, 1292, 1018, 12, 58, 2},
                    FitCase{"At192APixelShort", 192, 1291, 1018, 12, 58, 1},
                    FitCase{"At96OnAHugeMonitor", 96, 7680, 4320, 6, 29, 1},
                    FitCase{"At192OnASmallerMonitor", 192, 640, 480, 12, 58, 1}),
    CaseName());

struct MoveCase {
  const char* name;
  MonitorFit from, to;  // the monitor the window was fitted to, and the one it is on now
  bool refits;
  friend void PrintTo(const MoveCase& row, std::ostream* out) { *out << row.name; }
};

class MonitorMove : public testing::TestWithParam<MoveCase> {};

// Wine gives every monitor one DPI, so no WM_DPICHANGED comes with a move: a window fitted to
// one monitor is fitted again on the next wherever another scale fits there, a larger or smaller
// work area at the same DPI included, and keeps its size where the same scale fits.
TEST_P(MonitorMove, FitsTheWindowAgainWhereAnotherScaleFits) {
  const MoveCase& c = GetParam();
  const int scale = FittedScale(c.from);
  EXPECT_EQ(NeedsRefit(scale, c.from), false) << "a window fitted where it is";
  EXPECT_EQ(NeedsRefit(scale, c.to), c.refits)
      << "scale " << scale << " from " << c.from.work_width << " x " << c.from.work_height << " to "
      << c.to.work_width << " x " << c.to.work_height << " at " << c.to.dpi << " DPI";
}

// What Wine's frame adds at 192 and 288 DPI.
constexpr int Frame192Width = 12, Frame192Height = 58;

INSTANTIATE_TEST_SUITE_P(Win32Scale, MonitorMove,
                         testing::Values(MoveCase{"At200PercentTo1366x768",
                                                  {192, 2560, 1600, Frame192Width, Frame192Height},
                                                  {192, 1366, 768, Frame192Width, Frame192Height},
                                                  true},
                                         MoveCase{"At200PercentFrom1366x768",
                                                  {192, 1366, 768, Frame192Width, Frame192Height},
                                                  {192, 2560, 1600, Frame192Width, Frame192Height},
                                                  true},
                                         MoveCase{"At300PercentTo1920x1160",
                                                  {288, 2560, 1600, 18, 87},
                                                  {288, 1920, 1160, 18, 87},
                                                  true},
                                         MoveCase{"At200PercentToAnotherThatFits",
                                                  {192, 2560, 1600, Frame192Width, Frame192Height},
                                                  {192, 1920, 1200, Frame192Width, Frame192Height},
                                                  false},
                                         MoveCase{"At200PercentBetweenTwoTooSmall",
                                                  {192, 1366, 768, Frame192Width, Frame192Height},
                                                  {192, 1280, 1024, Frame192Width, Frame192Height},
                                                  false},
                                         MoveCase{"At100PercentToASmallerMonitor",
                                                  {96, 2560, 1600, 6, 29},
                                                  {96, 1024, 768, 6, 29},
                                                  false}),
                         CaseName());

// Whole scales only, the largest that fits: 150 % stays 1:1, 250 % is 2 x 2 blocks.
TEST(Win32Scale, IsTheLargestWholeScaleThatFits) {
  const struct {
    int dpi, scale;
  } rows[] = {{96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {240, 2}, {288, 3}, {0, 1}, {-5, 1}};
  for (const auto& row : rows) EXPECT_EQ(ScaleForDpi(row.dpi), row.scale) << row.dpi << " DPI";
}

}  // namespace
