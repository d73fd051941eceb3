// End-to-end tests of both programs on desktops other than one 24-bit screen: 30-, 16- and
// 15-bit screens, whose colours must show exactly, a second X screen named by DISPLAY, and an
// 8-bit desktop, which the screen cannot use and which must show nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/x11/x11_demo.h"
#include "tests/support/case_names.h"

namespace {

struct DepthCase {
  const char* name;
  const Demo* demo;
  const char* screen;  // WIDTHxHEIGHTxDEPTH
  bool window_manager;
  unsigned long green;        // the pixel value of full green in the screen's visual
  bool shared_memory = true;  // whether the server offers MIT-SHM
  // Whether the program runs in an IPC namespace of its own, as in some containers: the server
  // offers MIT-SHM but cannot attach the program's segments.
  bool own_ipc_namespace = false;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const DepthCase& row, std::ostream* out) { *out << row.name; }
};

class DemoOnDepth : public DemoOnX, public testing::WithParamInterface<DepthCase> {};

// Screenshots go through the window's colormap, so a frame matches only if the server shows
// black as (0, 0, 0) and green as (0, 255, 0), not merely if it stores the right bits. The
// stored values are checked too: on a 30-bit screen green a step short of full (0x3FC of 0x3FF)
// would still show as 255 once the colormap's 16 bits are cut to 8.
TEST_P(DemoOnDepth, ShowsExactFramesInExactColours) {
  const DepthCase& c = GetParam();
  XSessionSetup setup;
  setup.screens = {c.screen};
  if (c.window_manager) setup.manager = WindowManager::Openbox;
  if (!c.shared_memory) setup.server_options = {"-extension", "MIT-SHM"};
  if (c.own_ipc_namespace && std::system("unshare --ipc true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no IPC namespace allowed";
  }
  std::vector<std::string> launcher;
  if (c.own_ipc_namespace) launcher = {"unshare", "--ipc"};
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, setup, 0, launcher));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectExactMovingFrames(6);
  const std::vector<unsigned long> values = PixelValues(session_.x, window_);
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::all_of(values.begin(), values.end(),
                          [&](unsigned long value) { return value == 0 || value == c.green; }))
      << "a stored pixel is neither black nor 0x" << std::hex << c.green;
  EXPECT_NE(std::find(values.begin(), values.end(), c.green), values.end()) << "no green pixel";
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    X11, DemoOnDepth,
    testing::Values(
        DepthCase{"Plain16Bit", &Plain, "1280x1024x16", false, 0x3F << 5},
        DepthCase{"Trail16BitWithWindowManager", &Trail, "1280x1024x16", true, 0x3F << 5},
        DepthCase{"Plain15Bit", &Plain, "1280x1024x15", true, 0x1F << 5},
        DepthCase{"Trail15Bit", &Trail, "1280x1024x15", false, 0x1F << 5},
        DepthCase{"Plain24Bit", &Plain, "1280x1024x24", false, 0xFF << 8},
        // 2-10-10-10: green is 0x3FF in bits 10 to 19.
        DepthCase{"Plain30Bit", &Plain, "1024x768x30", false, 0x3FF << 10},
        DepthCase{"Trail30BitWithWindowManager", &Trail, "1024x768x30", true, 0x3FF << 10},
        // As over a network: no shared memory, so the image goes in requests.
        DepthCase{"Plain30BitWithoutSharedMemory", &Plain, "1024x768x30", false, 0x3FF << 10,
                  false},
        // MIT-SHM offered, but the attach fails: plain requests, and no failure reported.
        DepthCase{"Plain30BitInAnotherIpcNamespace", &Plain, "1024x768x30", false, 0x3FF << 10,
                  true, true},
        DepthCase{"Trail24BitInAnotherIpcNamespace", &Trail, "1280x1024x24", true, 0xFF << 8, true,
                  true}),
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
    EXPECT_EQ(WaitForExit(pid, StateDeadline), 1) << demo->title;
    const std::string errors = Errors();
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not one line: " << errors;
    EXPECT_EQ(errors.rfind(std::string(demo->program->name) + ": cannot open the display: ", 0), 0u)
        << errors;
    EXPECT_NE(errors.find("pixel format"), std::string::npos) << errors;
    EXPECT_EQ(MappedWindowsSeen(session_.x), 0) << demo->title << " showed a window";
  }
}

}  // namespace
