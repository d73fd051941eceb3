// End-to-end tests of both programs on desktops other than one 24-bit screen: 16- and 15-bit
// screens, whose colours must show exactly, a second X screen named by DISPLAY, and an 8-bit
// desktop, which the screen cannot use and which must show nothing at all.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/case_names.h"
#include "tests/x11_demo.h"

namespace {

struct DepthCase {
  const char* name;
  const Demo* demo;
  const char* screen;  // WIDTHxHEIGHTxDEPTH
  bool window_manager;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const DepthCase& row, std::ostream* out) { *out << row.name; }
};

class DemoOnDepth : public DemoOnX, public testing::WithParamInterface<DepthCase> {};

// Screenshots go through the window's colormap, so a frame matches only if the server shows
// black as (0, 0, 0) and green as (0, 255, 0), not merely if it stores the right bits.
TEST_P(DemoOnDepth, ShowsExactFramesInExactColours) {
  const DepthCase& c = GetParam();
  XSessionSetup setup;
  setup.screens = {c.screen};
  if (c.window_manager) setup.manager = WindowManager::Openbox;
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, setup));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectExactMovingFrames(6);
}

INSTANTIATE_TEST_SUITE_P(X11, DemoOnDepth,
                         testing::Values(DepthCase{"Plain16Bit", &Plain, "1280x1024x16", false},
                                         DepthCase{"Trail16BitWithWindowManager", &Trail,
                                                   "1280x1024x16", true},
                                         DepthCase{"Plain15Bit", &Plain, "1280x1024x15", true},
                                         DepthCase{"Trail15Bit", &Trail, "1280x1024x15", false},
                                         DepthCase{"Plain24Bit", &Plain, "1280x1024x24", false}),
                         CaseName());

TEST_F(DemoOnX, OpensOnTheXScreenDisplayNames) {
  XSessionSetup setup;
  setup.screens = {"1280x1024x24", "800x600x16"};
  ASSERT_NO_FATAL_FAILURE(Start(Plain, setup, /*screen=*/1));
  EXPECT_EQ(ScreenOf(session_.x, window_), 1);
  EXPECT_EQ(RootPosition(session_.x, window_), (Point{0, 0}));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectExactMovingFrames(4);
}

// 8 bits per pixel is none of the formats the screen is copied in: the program must say so
// before it shows anything.
TEST_F(DemoOnX, EightBitDesktopFailsBeforeAnyWindowShows) {
  XSessionSetup setup;
  setup.screens = {"640x480x8"};
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  WatchForMappedWindows(session_.x);
  for (const Demo* demo : {&Plain, &Trail}) {
    const pid_t pid = StartProgram(demo->path, session_.display, ErrorsPath());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, 20s), 1) << demo->title;
    const std::string errors = Errors();
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not one line: " << errors;
    EXPECT_EQ(errors.rfind(std::string(demo->program->name) + ": cannot open the display: ", 0), 0u)
        << errors;
    EXPECT_NE(errors.find("pixel format"), std::string::npos) << errors;
    EXPECT_EQ(MappedWindowsSeen(session_.x), 0) << demo->title << " showed a window";
  }
}

}  // namespace
