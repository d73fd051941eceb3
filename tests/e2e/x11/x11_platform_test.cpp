// Tests of the X11 display path for real, through the Linux backend, on a private Xvfb: the
// pixels the window shows, presents that leave the back buffer alone, repaints, the close
// request, and each start-up step failing with a reason and nothing left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/common/screen_buffer.h"
#include "programs/demos.h"
#include "shell/demo_shell.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/exact_frames.h"
#include "tests/support/expected_figures.h"

namespace {

// One private Xvfb for the whole suite, named by DISPLAY for the backend.
// NOTE: a failure to start is kept in `error`, not asserted here: GoogleTest reports every test as
// skipped where a global set-up fails; each test fails with the reason instead (OnTheXServer).
class XServer : public testing::Environment {
 public:
  void SetUp() override {
    XSessionSetup setup;
    setup.screens = {"1280x1024x24"};
    if (!StartXSession(session, setup, error)) {
      error = "the X server of every test did not start: " + error;
      return;
    }
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", session.display.c_str(), 1);
    started = true;
  }
  void TearDown() override { StopXSession(session); }
  XSession session;
  bool started = false;
  std::string error;
};
XServer* g_server = nullptr;

Window MainWindow() {
  return static_cast<Window>(reinterpret_cast<std::uintptr_t>(MainWindowHandle(MainWindowNumber)));
}

bool OpenEverything() {
  StartPlatform();
  return InitScreenSystem() &&
         OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon",
                        WindowStyleTitleBar | WindowStyleSystemMenu) &&
         OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                            false, 0, 0, true);
}

// A test on the suite's X server, which fails where that did not start.
class OnTheXServer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_server->started) << g_server->error; }
};
class X11Teardown : public OnTheXServer {};
class X11StartUp : public OnTheXServer {};

// An open window and screen, released after each test.
class X11Screen : public OnTheXServer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OnTheXServer::SetUp());
    ASSERT_TRUE(OpenEverything()) << PlatformFailureReason();
    while (PollWindowEvent() != 0) {
    }  // what opening the window queued
  }
  void TearDown() override { ReleasePlatform(); }

  static std::vector<Pixel> BackBuffer() {
    const DrawingOutput* output = ScreenBackBuffer();
    return {output->pixels.begin(), output->pixels.end()};
  }

  // What the window shows, as another client sees it.
  static std::vector<Pixel> Shown() { return Screenshot(g_server->session.x, MainWindow()); }

  // Handles events until the window shows `expected`; whether it did within the limit.
  static bool PollUntilShown(const std::vector<Pixel>& expected) {
    return WaitUntil(
        [&] {
          while (PollWindowEvent() != 0) {
          }
          return Shown() == expected;
        },
        StateDeadline);
  }

  static void DrawSample() {
    BeginDrawing(ScreenBackBuffer());
    FillRectangle(100, 100, 20, 10, DotColour);
    PlotPixel(0, 0, DotColour);
    PlotPixel(639, 479, DotColour);
    PlotPixel(105, 105, EraseColour);
    EndDrawing();
  }

  static int PollsUntilClose(int limit) {
    for (int polls = 1; polls <= limit; ++polls) {
      if (PollWindowEvent() == WindowCloseEvent) return polls;
    }
    return -1;
  }

  // Sends the close request and waits until the server has passed it on.
  static void RequestClose() {
    SendCloseRequest(g_server->session.x, MainWindow());
    Screenshot(g_server->session.x, MainWindow(), 0, 0, 1, 1);  // a round trip
  }
};

TEST_F(X11Screen, OpensBlackAndShowsGreenAndBlackPixelForPixel) {
  EXPECT_EQ(BackBuffer(), std::vector<Pixel>(ScreenPixelCount, 0xFF000000));
  EXPECT_EQ(Shown(), BackBuffer());
  DrawSample();
  const std::vector<Pixel> drawn = BackBuffer();
  EXPECT_EQ(drawn[0], 0xFF00FF00u);
  EXPECT_EQ(drawn[ScreenPixelCount - 1], 0xFF00FF00u);
  EXPECT_EQ(drawn[105 * ScreenWidth + 105], 0xFF000000u);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0xFF00FF00u), 20 * 10 - 1 + 2);
  ASSERT_NE(PresentScreen(), 0);
  EXPECT_EQ(BackBuffer(), drawn) << "present changed the back buffer";
  EXPECT_EQ(Shown(), drawn);
}

TEST_F(X11Screen, BackBufferKeepsItsPixelsAcrossPresents) {
  DrawSample();
  const std::vector<Pixel> drawn = BackBuffer();
  for (int i = 0; i < 3; ++i) PresentScreen();
  EXPECT_EQ(BackBuffer(), drawn);
  EXPECT_EQ(Shown(), drawn);
}

// A window uncovered gets the same frame back, without the back buffer changing.
TEST_F(X11Screen, RepaintsTheSameFrameWhenUncovered) {
  DrawSample();
  PresentScreen();
  const std::vector<Pixel> drawn = BackBuffer();
  Display* x = g_server->session.x;
  DestroyWindow(x, Cover(x, 0, 0, ScreenWidth, ScreenHeight));
  EXPECT_TRUE(PollUntilShown(drawn)) << "the uncovered window does not show the frame";
  EXPECT_EQ(BackBuffer(), drawn);
}

TEST_F(X11Screen, CloseRequestIsReturnedByTheNextPollOnce) {
  RequestClose();
  const int first = PollWindowEvent();
  EXPECT_NE(first, 0);
  EXPECT_NE(first, WindowCloseEvent) << "the handling poll must not return the close";
  EXPECT_EQ(PollWindowEvent(), WindowCloseEvent);
  EXPECT_EQ(PollsUntilClose(5), -1) << "one request gave two close events";
}

// A window manager pings to see that the program still answers, and takes it for hung if not.
TEST_F(X11Screen, AnswersTheWindowManagersPing) {
  EXPECT_TRUE(PingAnswered(g_server->session.x, MainWindow(), 4711, StateDeadline, [] {
    while (PollWindowEvent() != 0) {
    }
  })) << "no answer to _NET_WM_PING";
}

// The mapping that holds `address`, as /proc/self/maps names it; empty if none does.
std::string MappingOf(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (!(range >> std::hex >> begin >> dash >> end) || at < begin || at >= end) continue;
    const std::size_t slash = line.find('/');
    return slash == std::string::npos ? "(anonymous)" : line.substr(slash);
  }
  return "";
}

// On X's usual 24-bit visual the back buffer is the shared image the server reads: drawing
// writes where XShmPutImage takes the pixels from, and a present copies nothing.
TEST_F(X11Screen, BackBufferIsTheSharedImage) {
  const std::string mapping = MappingOf(ScreenBackBuffer()->pixels.data());
  EXPECT_EQ(mapping.rfind("/SYSV", 0), 0u) << "the back buffer lies in " << mapping;
}

// The desktop changes its Xft.dpi under a window that shows a frame and presents no more: the
// window takes the new scale and shows the whole frame at it, from the back buffer, which keeps
// the frame; and back at a scale of one the back buffer is the shared image again.
class X11Rescaled : public X11Screen {
 protected:
  void TearDown() override {
    SetResources(g_server->session.x, nullptr);
    X11Screen::TearDown();
  }

  // Handles events until the window is `scale` times the screen, each pixel of `expected` an
  // exact block; whether it did within the limit.
  static bool PollUntilShownAt(int scale, const std::vector<Pixel>& expected) {
    Display* x = g_server->session.x;
    return WaitUntil(
        [&] {
          while (PollWindowEvent() != 0) {
          }
          if (WindowSize(x, MainWindow()) != Size{ScreenWidth * scale, ScreenHeight * scale}) {
            return false;
          }
          const std::vector<Pixel> shot =
              Screenshot(x, MainWindow(), 0, 0, ScreenWidth * scale, ScreenHeight * scale);
          return (scale == 1 ? shot : ScreenFromBlocks(shot, scale)) == expected;
        },
        StateDeadline);
  }
};

TEST_F(X11Rescaled, ShowsTheWholeFrameAtEachNewScale) {
  Display* x = g_server->session.x;
  DrawSample();
  ASSERT_NE(PresentScreen(), 0);
  const std::vector<Pixel> drawn = BackBuffer();
  struct Step {
    const char* resources;
    int scale;
  };
  for (const Step step : {Step{"Xft.dpi:\t192\n", 2}, Step{"Xft.dpi:\t96\n", 1},
                          Step{"Xft.dpi:\t192\n", 2}, Step{nullptr, 1}}) {
    SetResources(x, step.resources);
    ASSERT_TRUE(PollUntilShownAt(step.scale, drawn))
        << "not the frame at a scale of " << step.scale << " after "
        << (step.resources ? step.resources : "no resources");
    EXPECT_EQ(BackBuffer(), drawn) << "the back buffer lost the frame";
  }
  const std::string mapping = MappingOf(ScreenBackBuffer()->pixels.data());
  EXPECT_EQ(mapping.rfind("/SYSV", 0), 0u) << "the back buffer lies in " << mapping;
  // Presents go on as before.
  BeginDrawing(ScreenBackBuffer());
  PlotPixel(320, 240, DotColour);
  EndDrawing();
  ASSERT_NE(PresentScreen(), 0);
  EXPECT_EQ(Shown(), BackBuffer());
}

// A busy window manager changes the root's properties all the time; each change reaches the
// window as an event it does nothing with.
TEST_F(X11Screen, FloodOfIgnoredEventsCannotDelayTheClose) {
  Display* x = g_server->session.x;
  for (int i = 0; i < 20'000; ++i) SetRootProperty(x, "ZIRKULON_TEST_FLOOD", i);
  RequestClose();
  // The events arrive as the server sends them: polls that find nothing yet do not count.
  int handled = 0;
  const bool closed = WaitUntil(
      [&] {
        for (int code; (code = PollWindowEvent()) != 0;) {
          if (code == WindowCloseEvent) return true;
          ++handled;
        }
        return false;
      },
      StateDeadline);
  EXPECT_TRUE(closed) << "the close never arrived";
  EXPECT_LE(handled, 1) << "polls that returned an event before the close";
}

// A lower bound only, which load can never break: presents wait for the retrace (our own clock
// here, at 60 Hz where the display reports no rate), so 120 of them cannot take under 1.5 s.
TEST_F(X11Screen, PresentsWaitForTheRetrace) {
  constexpr int Presents = 120;
  constexpr auto AtLeast = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Presents; ++i) {
    DrawSample();
    PresentScreen();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, AtLeast);
}

// The trail lives only in the back buffer: each present must leave it exactly as drawn.
TEST_F(X11Screen, TrailSurvivesEveryPresent) {
  const SineTable table = BuildSineTable();
  TrailModel model{table};
  const FrameComposer& trail = TrailDemo.composer;
  trail.initialise();
  for (int frame = 0; frame < 12; ++frame) {
    RunFramePass(trail, table);
    model.Step();
  }
  EXPECT_TRUE(BackBuffer() == model.screen);
  EXPECT_TRUE(Shown() == model.screen);
}

TEST_F(X11Teardown, LeavesNoWindowAndNoSharedMemory) {
  ASSERT_TRUE(OpenEverything()) << PlatformFailureReason();
  EXPECT_NE(FindWindowByTitle(g_server->session.x, "Zirkulon", StateDeadline), 0u);
  ReleasePlatform();
  EXPECT_EQ(MainWindowHandle(MainWindowNumber), nullptr);
  EXPECT_EQ(ScreenBackBuffer(), nullptr);
  EXPECT_EQ(FindWindowByTitle(g_server->session.x, "Zirkulon", 0ms, false), 0u)
      << "the window is still there";
  EXPECT_EQ(SharedMemoryMadeBy(getpid()), 0) << "shared memory left behind";
}

// A failed OpenMainWindow leaves no window and says why; the screen system stays usable.
TEST_F(X11StartUp, WindowStepFailsWithAReasonAndNoWindow) {
  struct Case {
    const char* name;
    bool screen_system;
    int number, width, height;
  };
  for (const Case c : {Case{"another window number", true, 1, ScreenWidth, ScreenHeight},
                       Case{"before the screen system", false, 0, ScreenWidth, ScreenHeight},
                       Case{"a window X cannot make", true, 0, 100'000, 100'000}}) {
    StartPlatform();
    if (c.screen_system) {
      ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
    }
    EXPECT_EQ(OpenMainWindow(c.number, 0, 0, c.width, c.height, "Zirkulon", 3), 0) << c.name;
    EXPECT_STRNE(PlatformFailureReason(), "") << c.name;
    EXPECT_EQ(MainWindowHandle(MainWindowNumber), nullptr) << c.name;
    EXPECT_EQ(FindWindowByTitle(g_server->session.x, "Zirkulon", 0ms, false), 0u) << c.name;
    ReleasePlatform();
  }
}

// A failed OpenScreenInWindow opens no screen and leaves the window for ReleasePlatform.
TEST_F(X11StartUp, ScreenStepFailsWithAReasonAndNoScreen) {
  struct Case {
    const char* name;
    bool other_handle;
    int width, height;
    bool auto_stretch;
    int right_offset;
  };
  for (const Case c : {Case{"not the main window", true, ScreenWidth, ScreenHeight, false, 0},
                       Case{"another size", false, 320, 240, false, 0},
                       Case{"stretched", false, ScreenWidth, ScreenHeight, true, 0},
                       Case{"offset", false, ScreenWidth, ScreenHeight, false, 8}}) {
    StartPlatform();
    ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
    ASSERT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon", 3), 0);
    int not_a_window = 0;
    NativeWindowHandle handle = c.other_handle ? &not_a_window : MainWindowHandle(MainWindowNumber);
    EXPECT_EQ(OpenScreenInWindow(handle, 0, 0, c.width, c.height, c.auto_stretch, c.right_offset, 0,
                                 true),
              0)
        << c.name;
    EXPECT_STRNE(PlatformFailureReason(), "") << c.name;
    EXPECT_EQ(ScreenBackBuffer(), nullptr) << c.name;
    EXPECT_EQ(PresentScreen(), 0) << c.name << ": presented without a screen";
    EXPECT_NE(MainWindowHandle(MainWindowNumber), nullptr) << c.name;
    ReleasePlatform();
    EXPECT_EQ(MainWindowHandle(MainWindowNumber), nullptr) << c.name;
  }
}

TEST_F(X11StartUp, FailsWithAReasonWhenNoDisplayIsNamed) {
  struct Case {
    const char* name;
    const char* display;
    std::string reason_part;
  };
  const std::string display = std::getenv("DISPLAY");
  // The private server has one screen.
  const std::string second_screen = display + ".1";
  for (const Case& c : {Case{"no DISPLAY", nullptr, "DISPLAY is not set"},
                        Case{"missing screen", second_screen.c_str(),
                             "the X server on " + display + " has no screen 1"},
                        Case{"empty DISPLAY", "", "DISPLAY is empty"},
                        Case{"unreachable DISPLAY", ":4711", "no X server answers on :4711"},
                        Case{"no display name", "nowhere", "DISPLAY=nowhere names no X display"},
                        // An empty WAYLAND_DISPLAY names no compositor either: X11 it is.
                        Case{"empty WAYLAND_DISPLAY", ":4711", "no X server answers on :4711"}}) {
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    if (std::string(c.name) == "empty WAYLAND_DISPLAY") setenv("WAYLAND_DISPLAY", "", 1);
    StartPlatform();
    EXPECT_EQ(InitScreenSystem(), 0) << c.name;
    EXPECT_NE(std::string(PlatformFailureReason()).find(c.reason_part), std::string::npos)
        << c.name << ": " << PlatformFailureReason();
    EXPECT_EQ(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "x", 3), 0);
    ReleasePlatform();
    unsetenv("WAYLAND_DISPLAY");
  }
  setenv("DISPLAY", display.c_str(), 1);
}

// A WAYLAND_DISPLAY naming no compositor that can be used leaves the window to X11 where DISPLAY
// names a display, and fails with the compositor's shortcoming where none is named.
TEST_F(X11StartUp, FallsBackToX11FromAnUnusableCompositor) {
  const std::string display = std::getenv("DISPLAY");
  std::string runtime = (std::filesystem::temp_directory_path() / "zirkulon-rt-XXXXXX").string();
  ASSERT_NE(mkdtemp(runtime.data()), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "no-such-compositor", 1);
  EXPECT_TRUE(OpenEverything()) << PlatformFailureReason();
  EXPECT_NE(FindWindowByTitle(g_server->session.x, "Zirkulon", StateDeadline), 0u)
      << "no window on X11";
  ReleasePlatform();
  unsetenv("DISPLAY");
  StartPlatform();
  EXPECT_EQ(InitScreenSystem(), 0);
  EXPECT_NE(std::string(PlatformFailureReason()).find("no-such-compositor"), std::string::npos)
      << PlatformFailureReason();
  ReleasePlatform();
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  std::filesystem::remove(runtime);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_server = new XServer;
  testing::AddGlobalTestEnvironment(g_server);  // the framework owns it
  return RUN_ALL_TESTS();
}
