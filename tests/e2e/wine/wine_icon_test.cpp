// The Windows demos' own icons as the desktop gets them under Wine: the 32-pixel picture Wine
// hands the window manager (_NET_WM_ICON), read from the program's icon resource, is pixel for
// pixel the Linux build's 32-pixel icon of that demo, which zirkulon-icon writes as a PNG from
// the same frame. Each case runs in its own Wine prefix and Xvfb.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/wine/wine_session.h"
#include "tests/support/case_names.h"

namespace {

namespace fs = std::filesystem;

// Wine starts a program in a second or two; the first start in a prefix takes longer.
constexpr auto WindowWait = 60s;
// The size Windows loads a window class's icon at, and so the one Wine hands on first.
constexpr int IconSide = 32;

using Picture = std::vector<std::uint32_t>;  // 0xAARRGGBB, rows from the top

// The PNG's pixels, or empty if it is no square of that side.
Picture PngPicture(const fs::path& path, int side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;  // a little-endian 0xAARRGGBB
  Picture picture(static_cast<std::size_t>(image.width) * image.height);
  const bool fits = image.width == static_cast<png_uint_32>(side) && image.height == image.width;
  if (!fits || !png_image_finish_read(&image, nullptr, picture.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return picture;
}

// The window's _NET_WM_ICON picture of that side: the property is width, height and the
// pixels of each picture in turn. Empty if it has none.
Picture WindowIconPicture(Display* x, Window window, int side) {
  constexpr long Most = 64 * 1024;
  const std::vector<long> icon = LongProperty(x, window, "_NET_WM_ICON", Most);
  for (std::size_t at = 0; at + 2 <= icon.size();) {
    const std::size_t width = icon[at], height = icon[at + 1], count = width * height;
    if (at + 2 + count > icon.size()) break;
    if (width == static_cast<std::size_t>(side) && height == width) {
      Picture picture;
      for (std::size_t i = 0; i < count; ++i)
        picture.push_back(static_cast<std::uint32_t>(icon[at + 2 + i]));
      return picture;
    }
    at += 2 + count;
  }
  return {};
}

struct IconCase {
  const char* name;
  const char* exe;
  const char* title;
  const char* icon;  // the Linux build's PNG of the same size
  friend void PrintTo(const IconCase& row, std::ostream* out) { *out << row.name; }
};

class WineProgramIcon : public testing::TestWithParam<IconCase> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartWineSession(session_, ZIRKULON_WINE, /*managed=*/true,
                                 /*with_window_manager=*/false, error))
        << error;
  }
  void TearDown() override {
    if (pid_ > 0) SignalProcess(pid_, SIGKILL), WaitForExit(pid_, 5s);
    StopWineSession(session_);
  }

  WineSession session_;
  pid_t pid_ = -1;
};

TEST_P(WineProgramIcon, IsTheOneTheBuildCutForIt) {
  const IconCase& c = GetParam();
  const Picture expected = PngPicture(c.icon, IconSide);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(IconSide * IconSide))
      << c.icon << " is no " << IconSide << "-pixel PNG";
  pid_ = StartWindowsProgram(session_, c.exe, {}, "/dev/null");
  const Window window = FindWindowByTitle(session_.x.x, c.title, WindowWait);
  ASSERT_NE(window, 0u) << "no window titled " << c.title;
  Picture shown;
  WaitUntil([&] { return !(shown = WindowIconPicture(session_.x.x, window, IconSide)).empty(); },
            WindowWait);
  ASSERT_EQ(shown.size(), expected.size()) << "no " << IconSide << "-pixel _NET_WM_ICON";
  int differing = 0, first = -1;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == expected[i]) continue;
    if (differing++ == 0) first = static_cast<int>(i);
  }
  EXPECT_EQ(differing, 0) << "the first at (" << first % IconSide << ", " << first / IconSide
                          << "): " << std::hex << (first < 0 ? 0 : shown[first]) << " shown, "
                          << (first < 0 ? 0 : expected[first]) << " in " << c.icon;
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WineProgramIcon,
    testing::Values(IconCase{"Plain", ZIRKULON_PLAIN_EXE, "Zirkulon", ZIRKULON_PLAIN_ICON},
                    IconCase{"Trail", ZIRKULON_TRAIL_EXE, "Zirkulon Trail", ZIRKULON_TRAIL_ICON}),
    CaseName());

}  // namespace
