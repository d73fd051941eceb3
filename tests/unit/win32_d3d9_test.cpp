// The Win32 backend's Direct3D 9 screen over a fake device: a device lost through Present's own
// result, the cooperative levels after a loss, the whole screen shown once it is back, and a
// reset that fails.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/common/window_screen.h"
#include "tests/support/case_names.h"
#include "tests/unit/d3d9_fakes.h"

namespace {

// A Direct3D screen on the fake device with its surfaces, and the windowed backends' back buffer.
struct FakeScreen {
  FakeDevice device;
  FakeSurface staging;
  D3dScreen screen;
  DrawingOutput& back_buffer = g_back_buffer;
  FakeScreen() {
    screen.device = &device;
    screen.back_surface = &device.back_buffer;
    screen.staging = &staging;
    screen.parameters = ScreenPresentParameters(nullptr, D3DFMT_X8R8G8B8);
    ClearOutput(back_buffer);
  }
};

constexpr PixelBox SmallBox{10, 20, 30, 40};

bool SameRect(const RECT& rect, const PixelBox& box) {
  return rect.left == box.left && rect.top == box.top && rect.right == box.right &&
         rect.bottom == box.bottom;
}

// Present itself says the device is lost: that present fails, and so does every one while
// the device stays lost, without a reset; once it can be reset, the whole screen is shown.
TEST(Win32D3d9, ADeviceLostThroughPresentIsResetAndShownWhole) {
  FakeScreen f;
  ASSERT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  f.device.present_result = D3DERR_DEVICELOST;
  EXPECT_FALSE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox)) << "the loss went unnoticed";
  EXPECT_TRUE(f.screen.lost);
  f.device.present_result = D3D_OK;
  f.device.cooperative_level = D3DERR_DEVICELOST;
  const int presents = f.device.presents;
  EXPECT_FALSE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_EQ(f.device.presents, presents) << "presented to a lost device";
  EXPECT_EQ(f.device.resets, 0) << "reset while Windows still holds the device";
  f.device.cooperative_level = D3DERR_DEVICENOTRESET;
  f.device.updated.clear();
  EXPECT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_EQ(f.device.resets, 1);
  ASSERT_FALSE(f.device.updated.empty());
  EXPECT_TRUE(SameRect(f.device.updated.back(), WholeScreen)) << "only the box shown after a reset";
  // And back to boxes.
  EXPECT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_TRUE(SameRect(f.device.updated.back(), SmallBox));
}

// Another program makes the client area larger: the next present gives the device a back
// buffer of that size, black, with the screen at its corner, shown 1:1 over the whole client
// area; later presents name their box. Every present names its rectangles, as one without them
// stretches the back buffer over a client area of another size. Smaller than the screen, the
// back buffer stays the screen's size.
TEST(Win32D3d9, AClientAreaMadeLargerGetsABackBufferOfItsSize) {
  FakeScreen f;
  ResizeD3dScreen(f.screen, 900, 700);
  ASSERT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_EQ(f.device.resets, 1);
  EXPECT_EQ(f.device.reset_width, 900u);
  EXPECT_EQ(f.device.reset_height, 700u);
  EXPECT_GE(f.device.fills, 1) << "the back buffer beyond the screen left as the reset left it";
  ASSERT_FALSE(f.device.updated.empty());
  EXPECT_TRUE(SameRect(f.device.updated.back(), WholeScreen));
  const PixelBox client{0, 0, 900, 700};
  EXPECT_TRUE(SameRect(f.device.presented_from.back(), client));
  EXPECT_TRUE(SameRect(f.device.presented_to.back(), client));
  ASSERT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_TRUE(SameRect(f.device.presented_to.back(), SmallBox));
  ASSERT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, PixelBox{}));
  EXPECT_TRUE(SameRect(f.device.presented_from.back(), WholeScreen)) << "nothing changed";
  EXPECT_TRUE(SameRect(f.device.presented_to.back(), WholeScreen)) << "nothing changed";
  RepaintD3dScreen(f.screen);
  EXPECT_TRUE(SameRect(f.device.presented_to.back(), client)) << "a repaint";
  ResizeD3dScreen(f.screen, 900, 700);
  ASSERT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_EQ(f.device.resets, 1) << "reset for the size it already had";
  ResizeD3dScreen(f.screen, 300, 200);
  ASSERT_TRUE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_EQ(f.device.reset_width, static_cast<UINT>(ScreenWidth));
  EXPECT_EQ(f.device.reset_height, static_cast<UINT>(ScreenHeight));
}

// A reset that fails leaves the device broken: that present fails, and later ones neither try
// the reset again nor present, so that the backend can leave the device for GDI.
TEST(Win32D3d9, AFailedResetLeavesTheDeviceBroken) {
  FakeScreen f;
  f.device.present_result = D3DERR_DEVICELOST;
  ASSERT_FALSE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  f.device.present_result = D3D_OK;
  f.device.cooperative_level = D3DERR_DEVICENOTRESET;
  f.device.reset_result = D3DERR_DRIVERINTERNALERROR;
  EXPECT_FALSE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_TRUE(f.screen.broken) << "a failed reset not noted";
  const int presents = f.device.presents;
  EXPECT_FALSE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  EXPECT_EQ(f.device.resets, 1) << "reset again after a failed reset";
  EXPECT_EQ(f.device.presents, presents) << "presented to a device that could not be reset";
}

struct LevelCase {
  const char* name;
  HRESULT level;  // what TestCooperativeLevel says after the loss
  bool shown;     // the next present shows the screen (after a reset)
  friend void PrintTo(const LevelCase& row, std::ostream* out) { *out << row.name; }
};

class Win32D3d9Level : public testing::TestWithParam<LevelCase> {};

// A device that reports itself OK again after a loss is reset and shown too; one still lost,
// or failing otherwise, is left alone.
TEST_P(Win32D3d9Level, ResetsOnlyWhenWindowsLets) {
  const LevelCase& c = GetParam();
  FakeScreen f;
  f.device.present_result = D3DERR_DEVICELOST;
  ASSERT_FALSE(PresentD3dScreen(f.screen, f.back_buffer, SmallBox));
  f.device.present_result = D3D_OK;
  f.device.cooperative_level = c.level;
  EXPECT_EQ(PresentD3dScreen(f.screen, f.back_buffer, SmallBox), c.shown);
  EXPECT_EQ(f.device.resets, c.shown ? 1 : 0);
  EXPECT_EQ(f.screen.lost, !c.shown);
}

INSTANTIATE_TEST_SUITE_P(Win32D3d9, Win32D3d9Level,
                         testing::Values(LevelCase{"NotReset", D3DERR_DEVICENOTRESET, true},
                                         LevelCase{"OkAgain", D3D_OK, true},
                                         LevelCase{"StillLost", D3DERR_DEVICELOST, false},
                                         LevelCase{"DriverFailure", D3DERR_DRIVERINTERNALERROR,
                                                   false}),
                         CaseName());

}  // namespace
