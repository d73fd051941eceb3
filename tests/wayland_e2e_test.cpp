// End-to-end tests of both programs on native Wayland: weston with an input seat (its x11
// backend on a private Xvfb) for screenshots that must be exact frames, pacing by the
// compositor and every way of ending; weston without a seat, and broken environments, for
// start-up failures that must be one line and status 1, never a crash.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "programs/demos.h"
#include "tests/case_names.h"
#include "tests/exact_frames.h"
#include "tests/frame_catalogue.h"
#include "tests/wayland_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Demo {
  const char* path;
  const DemoProgram* program;
  int first_settled_frame;  // the trail fills up in its first six frames
};

const Demo Plain{ZIRKULON_PLAIN, &PlainDemo, 0};
const Demo Trail{ZIRKULON_TRAIL, &TrailDemo, 6};

// weston's x11 backend paints its output at no more than this (its nominal refresh, 60 Hz, and
// a margin): a demo stepping faster is not paced by the compositor.
constexpr double MostStepsPerSecond = 66;
// The programs' environment on the session; under the sanitizers, with the suppressions for
// what the libraries below SDL keep on Wayland.
std::vector<std::string> ProgramEnvironment(const WaylandSession& session,
                                            std::vector<std::string> changes = {}) {
#ifdef ZIRKULON_WAYLAND_LSAN_SUPPRESSIONS
  changes.insert(changes.begin(), "LSAN_OPTIONS=suppressions=" ZIRKULON_WAYLAND_LSAN_SUPPRESSIONS
                                  ":print_suppressions=0");
#endif
  return WaylandEnvironment(session, changes);
}

// Frame numbers by screen hash, computed once per demo.
const std::unordered_map<std::uint64_t, int>& Frames(const Demo& demo) {
  return CachedSettledFrameIndex(*demo.program, demo.first_settled_frame);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ErrorsPath() {
  return (fs::temp_directory_path() / ("zirkulon-wayland-" + std::to_string(getpid()) + ".err"))
      .string();
}

// A fresh weston with a seat, one program on it, and where its screen area landed.
class DemoOnWeston : public testing::Test {
 protected:
  void Start(const Demo& demo) {
    demo_ = &demo;
    std::string error;
    ASSERT_TRUE(StartWeston(session_, true, error)) << error;
    MovePointer(session_, PointerRest);
    pid_ = StartCommandWithEnvironment({demo.path}, ProgramEnvironment(session_), ErrorsPath());
    ASSERT_GT(pid_, 0);
    const auto give_up = Clock::now() + 20s;
    while (!(area_ = FindScreenArea(OutputScreenshot(session_))) && Clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(area_.has_value()) << "no 640 x 480 screen area on weston's output";
  }

  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    StopWeston(session_);
    fs::remove(ErrorsPath());
  }

  // The frame the screen area shows now, or -1 if it shows no frame of the demo.
  int FrameShown() {
    const auto shot = ScreenAreaPixels(OutputScreenshot(session_), *area_);
    const auto& frames = Frames(*demo_);
    const auto found = frames.find(HashScreen(shot));
    return found == frames.end() ? -1 : found->second;
  }

  // Ends the program as `signal` (0: a click on the close box) asks; its exit status.
  int End(int signal) {
    if (signal == 0)
      ClickAt(session_, CloseBoxOf(*area_));
    else
      SignalProcess(pid_, signal);
    const int status = WaitForExit(pid_, 10s);
    pid_ = -1;
    return status;
  }

  WaylandSession session_;
  const Demo* demo_ = nullptr;
  pid_t pid_ = -1;
  std::optional<Point> area_;
};

struct ShowCase {
  const char* name;
  const Demo* demo;
  std::chrono::milliseconds settle;  // past the black screen, and the trail's filling up
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const ShowCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandShows : public DemoOnWeston, public testing::WithParamInterface<ShowCase> {};

// Several screenshots a little apart: each an exact frame, and the frames move on.
TEST_P(WaylandShows, ExactMovingFrames) {
  const ShowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo));
  std::this_thread::sleep_for(c.settle);
  ExpectExactMovingFrames([this] { return FrameShown(); }, 8);
}

INSTANTIATE_TEST_SUITE_P(Weston, WaylandShows,
                         testing::Values(ShowCase{"Plain", &Plain, 300ms},
                                         ShowCase{"Trail", &Trail, 1500ms}),
                         CaseName());

// Another client's window opens (taking the focus) and closes again (giving it back): each
// change reconfigures the window, which SDL and the decorations answer on its surface, and the
// frames stay exact and keep moving, the trail intact.
TEST_F(DemoOnWeston, TrailSurvivesAnotherWindow) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail));
  std::this_thread::sleep_for(1500ms);
  const pid_t other =
      StartCommandWithEnvironment({"weston-simple-shm"}, WaylandEnvironment(session_), "/dev/null");
  ASSERT_GT(other, 0);
  std::this_thread::sleep_for(700ms);
  SignalProcess(other, SIGINT);
  EXPECT_EQ(WaitForExit(other, 10s), 0);
  std::this_thread::sleep_for(300ms);
  ExpectExactMovingFrames([this] { return FrameShown(); }, 6, 100ms);
}

// An upper bound only, which load can never break: a present that does not wait for the
// compositor's frame callback steps far faster. Steps are summed over screenshots 100 ms apart.
TEST_F(DemoOnWeston, StepsNoFasterThanTheCompositorPaints) {
  ASSERT_NO_FATAL_FAILURE(Start(Plain));
  std::this_thread::sleep_for(300ms);
  long steps = 0;
  int last = -1;
  const auto start = Clock::now();
  while (Clock::now() - start < 3s) {
    const int frame = FrameShown();
    ASSERT_NE(frame, -1) << "a screenshot is no frame of the demo";
    if (last >= 0) steps += (frame - last + DotCount) % DotCount;
    last = frame;
    std::this_thread::sleep_for(100ms);
  }
  const double rate = steps / std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(steps, 0) << "the animation stands still";
  EXPECT_LE(rate, MostStepsPerSecond);
}

struct EndCase {
  const char* name;
  const Demo* demo;
  int signal;  // sent from a terminal; 0 for a click on the window's close box
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandEnd : public DemoOnWeston, public testing::WithParamInterface<EndCase> {};

// Status 0 and not a word on stderr: neither ours nor the decorations' library's.
// NOTE: the bound is a guard against a hang; close latency is measured by the bench script.
TEST_P(WaylandEnd, ExitsZeroQuietly) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(End(c.signal), 0);
  EXPECT_EQ(ReadAll(ErrorsPath()), "");
}

INSTANTIATE_TEST_SUITE_P(Weston, WaylandEnd,
                         testing::Values(EndCase{"PlainCloseBox", &Plain, 0},
                                         EndCase{"TrailCloseBox", &Trail, 0},
                                         EndCase{"PlainTerminate", &Plain, SIGTERM},
                                         EndCase{"TrailInterrupt", &Trail, SIGINT}),
                         CaseName());

struct StartUpCase {
  const char* name;
  std::vector<std::string> environment;  // changes to the environment for a headless weston
  const char* reason;                    // what the one line must say
  friend void PrintTo(const StartUpCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandStartUp : public testing::TestWithParam<StartUpCase> {};

// No input seat is no reason to fail: the window needs none to show, and a terminal's SIGTERM
// still ends it with status 0 and nothing on stderr.
TEST(WaylandWithoutSeat, RunsAndEndsQuietly) {
  WaylandSession session;
  std::string error;
  ASSERT_TRUE(StartWeston(session, false, error)) << error;
  const pid_t pid =
      StartCommandWithEnvironment({ZIRKULON_PLAIN}, ProgramEnvironment(session), ErrorsPath());
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(1s);
  SignalProcess(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  EXPECT_EQ(ReadAll(ErrorsPath()), "");
  fs::remove(ErrorsPath());
  StopWeston(session);
}

// Exit status 1 (not a crash), one line, naming what is wrong: for both programs.
TEST_P(WaylandStartUp, FailsWithOneLine) {
  const StartUpCase& c = GetParam();
  WaylandSession session;
  std::string error;
  ASSERT_TRUE(StartWeston(session, false, error)) << error;
  for (const Demo* demo : {&Plain, &Trail}) {
    const pid_t pid = StartCommandWithEnvironment(
        {demo->path}, ProgramEnvironment(session, c.environment), ErrorsPath());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, 20s), 1) << demo->path;
    std::istringstream errors(ReadAll(ErrorsPath()));
    std::string line, rest;
    std::getline(errors, line);
    EXPECT_FALSE(std::getline(errors, rest)) << "more than one line: " << rest;
    const std::string prefix = std::string(demo->program->name) + ": cannot open the display: ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
  fs::remove(ErrorsPath());
  StopWeston(session);
}

INSTANTIATE_TEST_SUITE_P(
    Weston, WaylandStartUp,
    testing::Values(
        StartUpCase{"NoCompositorOnThatSocket",
                    {"WAYLAND_DISPLAY=wayland-nobody"},
                    "cannot connect to the Wayland display wayland-nobody"},
        StartUpCase{"NoRuntimeDirectory", {"XDG_RUNTIME_DIR"}, "XDG_RUNTIME_DIR is not set"},
        // An empty WAYLAND_DISPLAY is no Wayland display: X's reason is the one given.
        StartUpCase{"EmptyWaylandDisplayMeansX",
                    {"WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR", "DISPLAY=:4711"},
                    "(DISPLAY=:4711)"},
        StartUpCase{"EmptyWaylandDisplayWithoutX",
                    {"WAYLAND_DISPLAY=", "DISPLAY"},
                    "no display to show a window on (DISPLAY is not set)"},
        StartUpCase{"EmptyWaylandDisplayAndEmptyDisplay",
                    {"WAYLAND_DISPLAY=", "DISPLAY="},
                    "no display to show a window on (DISPLAY is empty)"}),
    CaseName());

}  // namespace
