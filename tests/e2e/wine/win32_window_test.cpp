// The Win32 backend's window through the platform operations, as a Windows program that needs a
// display (the Wine end-to-end test runs it): the close box's WM_CLOSE only queues the close for
// a later poll, the window goes where asked, a WM_PAINT shows the back buffer again and the rest
// of a larger client area black (and on Direct3D 9 each present too), and teardown closes the
// screen before it destroys the window.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "shell/platform.h"

namespace {

constexpr int Style = WindowStyleTitleBar | WindowStyleSystemMenu;
// Polls enough to reach a posted message behind whatever start-up left in the queue.
constexpr int MostPolls = 1000;

// Starts the platform with the present path asked for ("gdi", "direct3d"; null: as the
// environment says) and opens the main window and its screen, as a demo does.
void OpenWindowAndScreen(const wchar_t* present, HWND& window) {
  if (present) SetEnvironmentVariableW(L"ZIRKULON_WIN32_PRESENT", present);
  StartPlatform();
  if (present) SetEnvironmentVariableW(L"ZIRKULON_WIN32_PRESENT", nullptr);
  ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
  ASSERT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight,
                           "Zirkulon window test", Style),
            0)
      << PlatformFailureReason();
  window = static_cast<HWND>(MainWindowHandle(MainWindowNumber));
  ASSERT_NE(OpenScreenInWindow(window, 0, 0, ScreenWidth, ScreenHeight, false, 0, 0, true), 0)
      << PlatformFailureReason();
}

class Win32Window : public testing::Test {
 protected:
  void SetUp() override { OpenWindowAndScreen(nullptr, window_); }
  void TearDown() override { ReleasePlatform(); }
  HWND window_ = nullptr;
};

// The poll that handles WM_CLOSE returns its code; the window is still there, and the next poll
// returns the close event: the demo finishes one more pass with its window.
TEST_F(Win32Window, CloseBoxQueuesTheCloseForTheNextPoll) {
  ASSERT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
  int code = 0;
  for (int i = 0; i < MostPolls && code != WM_CLOSE; ++i) {
    code = PollWindowEvent();
    ASSERT_NE(code, WindowCloseEvent) << "the close came back from the poll that handled WM_CLOSE";
  }
  ASSERT_EQ(code, WM_CLOSE) << "WM_CLOSE never handled";
  EXPECT_TRUE(IsWindow(window_)) << "WM_CLOSE destroyed the window";
  EXPECT_EQ(PollWindowEvent(), WindowCloseEvent);
  EXPECT_NE(PresentScreen(), 0) << "the screen went with the close";
}

// The outer corner goes where the program asks, not where Windows would put a new window.
TEST(Win32WindowPlace, OuterCornerWhereAsked) {
  StartPlatform();
  ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
  ASSERT_NE(OpenMainWindow(MainWindowNumber, 120, 80, ScreenWidth, ScreenHeight,
                           "Zirkulon window test", Style),
            0)
      << PlatformFailureReason();
  RECT outer{};
  GetWindowRect(static_cast<HWND>(MainWindowHandle(MainWindowNumber)), &outer);
  ReleasePlatform();
  EXPECT_EQ(outer.left, 120);
  EXPECT_EQ(outer.top, 80);
}

// The window on the GDI path, with a green box drawn at (100, 100) and presented.
class Win32GdiWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenWindowAndScreen(L"gdi", window_));
    ASSERT_NE(BeginDrawing(ScreenBackBuffer()), 0);
    FillRectangle(100, 100, 50, 40, DotColour);
    EndDrawing();
    ASSERT_NE(PresentScreen(), 0);
  }
  void TearDown() override { ReleasePlatform(); }

  // Paints the whole client area white, as a window that lay over it leaves it, and has the
  // program handle the WM_PAINT that follows; the DC to look at the result with.
  HDC DamageAndRepaint() {
    const HDC dc = GetDC(window_);
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    InvalidateRect(window_, nullptr, FALSE);
    int code = 0;
    for (int i = 0; i < MostPolls && code != WM_PAINT; ++i) code = PollWindowEvent();
    EXPECT_EQ(code, WM_PAINT) << "no WM_PAINT handled";
    return dc;
  }

  HWND window_ = nullptr;
};

// Whatever covered the client area, a WM_PAINT shows the back buffer there again (GDI path):
// the drawn box green, the rest black, as before the damage.
TEST_F(Win32GdiWindow, PaintShowsTheBackBufferAgain) {
  const HDC dc = DamageAndRepaint();
  EXPECT_EQ(GetPixel(dc, 120, 120), RGB(0, 255, 0)) << "the drawn box not repainted";
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0)) << "the black screen not repainted";
  ReleaseDC(window_, dc);
}

// A client area larger than the screen (another program's SetWindowPos), uncovered after another
// window lay over it (GDI path): the paint shows the screen again and the rest black, beside the
// screen as well as below it.
TEST_F(Win32GdiWindow, PaintShowsTheRestOfALargerClientAreaBlack) {
  RECT outer{}, client{};
  GetWindowRect(window_, &outer);
  constexpr int Wider = 260, Taller = 220;
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + Wider,
               outer.bottom - outer.top + Taller, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(window_, &client);
  ASSERT_EQ(client.right, ScreenWidth + Wider);
  ASSERT_EQ(client.bottom, ScreenHeight + Taller);
  const HDC dc = DamageAndRepaint();
  EXPECT_EQ(GetPixel(dc, 120, 120), RGB(0, 255, 0)) << "the drawn box not repainted";
  EXPECT_EQ(GetPixel(dc, ScreenWidth + 10, 10), RGB(0, 0, 0)) << "beside the screen, at the top";
  EXPECT_EQ(GetPixel(dc, ScreenWidth + Wider - 1, ScreenHeight + Taller - 1), RGB(0, 0, 0))
      << "beside the screen, at the bottom corner";
  EXPECT_EQ(GetPixel(dc, 10, ScreenHeight + 10), RGB(0, 0, 0)) << "below the screen";
  ReleaseDC(window_, dc);
}

struct LargerCase {
  const char* name;
  int wider, taller;  // how much larger than the screen the client area is made
  POINT outside;      // a pixel of the client area off the screen
  friend void PrintTo(const LargerCase& row, std::ostream* out) { *out << row.name; }
};

class Win32LargerDirect3D : public testing::TestWithParam<LargerCase> {};

// On the Direct3D 9 path, while the client area is larger than the screen, wider only too, each
// present paints the rest of it black: Wine's Direct3D sometimes draws a stretched copy there,
// after the window's own paint. (Below the screen of a client area made taller only, Wine 8
// reads black whatever was painted there, so that case shows nothing here.)
TEST_P(Win32LargerDirect3D, EachPresentPaintsTheRestBlack) {
  const LargerCase& c = GetParam();
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWindowAndScreen(L"direct3d", window));
  RECT outer{};
  GetWindowRect(window, &outer);
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + c.wider,
               outer.bottom - outer.top + c.taller, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const HDC dc = GetDC(window);
  const RECT all{0, 0, ScreenWidth + c.wider, ScreenHeight + c.taller};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));  // the stray copy
  ASSERT_NE(PresentScreen(), 0);
  EXPECT_EQ(GetPixel(dc, c.outside.x, c.outside.y), RGB(0, 0, 0)) << "left as it was";
  ReleaseDC(window, dc);
  ReleasePlatform();
}

INSTANTIATE_TEST_SUITE_P(Win32Window, Win32LargerDirect3D,
                         testing::Values(LargerCase{"WiderOnly", 260, 0, {ScreenWidth + 10, 10}},
                                         LargerCase{"Both", 260, 220, {ScreenWidth + 10, 10}}),
                         [](const testing::TestParamInfo<LargerCase>& row) {
                           return std::string(row.param.name);
                         });

// When the window is destroyed, the screen on it is already closed.
HHOOK g_hook = nullptr;
bool g_screen_open_at_destroy = false;
bool g_destroyed = false;

LRESULT CALLBACK WatchDestroy(int code, WPARAM wparam, LPARAM lparam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && message->message == WM_DESTROY) {
    g_destroyed = true;
    g_screen_open_at_destroy = ScreenBackBuffer() != nullptr;
  }
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

TEST_F(Win32Window, TeardownClosesTheScreenBeforeTheWindow) {
  g_hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchDestroy, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  ReleasePlatform();
  UnhookWindowsHookEx(g_hook);
  EXPECT_TRUE(g_destroyed);
  EXPECT_FALSE(g_screen_open_at_destroy) << "the window went before its screen";
  EXPECT_FALSE(IsWindow(window_));
}

}  // namespace
