// End-to-end tests of both programs on a real X server (Xvfb), with and without a window
// manager: the window as the user gets it, screenshots that are exact frames, and every way
// of ending the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "programs/demos.h"
#include "tests/case_names.h"
#include "tests/frame_catalogue.h"
#include "tests/x11_session.h"

namespace {

namespace fs = std::filesystem;

struct Demo {
  const char* path;
  const char* title;
  const DemoProgram* program;
  int first_settled_frame;  // the trail fills up in its first six frames
};

const Demo Plain{ZIRKULON_PLAIN, "Zirkulon", &PlainDemo, 0};
const Demo Trail{ZIRKULON_TRAIL, "Zirkulon Trail", &TrailDemo, 6};

// Frame numbers by screen hash, computed once per demo.
const std::unordered_map<std::uint64_t, int>& Frames(const Demo& demo) {
  static std::unordered_map<const Demo*, std::unordered_map<std::uint64_t, int>> cache;
  auto& index = cache[&demo];
  if (index.empty()) index = SettledFrameIndex(*demo.program, demo.first_settled_frame);
  return index;
}

// A fresh X server, one program on it, and its window.
class DemoOnX : public testing::Test {
 protected:
  void Start(const Demo& demo, bool window_manager) {
    demo_ = &demo;
    std::string error;
    ASSERT_TRUE(StartXSession(session_, window_manager, error)) << error;
    pid_ = StartProgram(demo.path, session_.display, ErrorsPath());
    ASSERT_GT(pid_, 0);
    window_ = FindWindowByTitle(session_.x, demo.title, 20s);
    ASSERT_NE(window_, 0u) << "no window titled " << demo.title;
  }

  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    StopXSession(session_);
    fs::remove(ErrorsPath());
  }

  // The frame the window shows now, or -1 if it shows no frame of the demo.
  int FrameShown() {
    const std::vector<Pixel> shot = Screenshot(session_.x, window_);
    const auto& frames = Frames(*demo_);
    const auto found = frames.find(HashScreen(shot));
    return found == frames.end() ? -1 : found->second;
  }

  // Several screenshots a little apart; each must be an exact frame, and the frames must move on.
  void ExpectExactMovingFrames(int screenshots) {
    std::set<int> seen;
    for (int i = 0; i < screenshots; ++i) {
      const int frame = FrameShown();
      EXPECT_NE(frame, -1) << "screenshot " << i << " is no frame of the demo";
      seen.insert(frame);
      std::this_thread::sleep_for(120ms);
    }
    EXPECT_GE(seen.size(), 2u) << "the animation stands still";
  }

  std::string Errors() const {
    std::ifstream in(ErrorsPath());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string ErrorsPath() const {
    return (fs::temp_directory_path() / ("zirkulon-e2e-" + std::to_string(getpid()) + ".err"))
        .string();
  }

  XSession session_;
  const Demo* demo_ = nullptr;
  pid_t pid_ = -1;
  Window window_ = 0;
};

struct WindowCase {
  const char* name;
  const Demo* demo;
  bool window_manager;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const WindowCase& row, std::ostream* out) { *out << row.name; }
};

class DemoWindow : public DemoOnX, public testing::WithParamInterface<WindowCase> {};

TEST_P(DemoWindow, HasItsTitleSizeHintsAndPlace) {
  const WindowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, c.window_manager));
  Display* x = session_.x;

  EXPECT_EQ(WindowSize(x, window_), (Size{640, 480}));
  // Not resizable: the minimum and the maximum size are the client area.
  const SizeHints hints = NormalSizeHints(x, window_);
  EXPECT_EQ(hints.minimum, (Size{640, 480}));
  EXPECT_EQ(hints.maximum, (Size{640, 480}));

  // Motif hints: move and close only; border, title and menu, no minimise or maximise box.
  EXPECT_EQ(LongProperty(x, window_, "_MOTIF_WM_HINTS"),
            (std::vector<long>{0x3, (1 << 2) | (1 << 5), (1 << 1) | (1 << 3) | (1 << 4), 0, 0}));

  if (c.window_manager) {
    const std::vector<long> frame = LongProperty(x, window_, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(frame.size(), 4u);  // left, right, top, bottom
    EXPECT_EQ(RootPosition(x, TopLevelOf(x, window_)), (Point{0, 0})) << "outer corner";
    EXPECT_EQ(RootPosition(x, window_),
              (Point{static_cast<int>(frame[0]), static_cast<int>(frame[2])}));
  } else {
    EXPECT_EQ(RootPosition(x, window_), (Point{0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(X11, DemoWindow,
                         testing::Values(WindowCase{"Plain", &Plain, false},
                                         WindowCase{"PlainWithWindowManager", &Plain, true},
                                         WindowCase{"Trail", &Trail, false},
                                         WindowCase{"TrailWithWindowManager", &Trail, true}),
                         CaseName());

TEST_F(DemoOnX, PlainScreenshotsAreExactFrames) {
  ASSERT_NO_FATAL_FAILURE(Start(Plain, false));
  std::this_thread::sleep_for(300ms);  // past the black screen shown before frame 0
  ExpectExactMovingFrames(8);
}

TEST_F(DemoOnX, TrailScreenshotsAreExactFramesAfterItsFirstSeconds) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail, true));
  std::this_thread::sleep_for(1500ms);
  ExpectExactMovingFrames(8);
}

// The window is moved, covered by another and uncovered: the animation goes on, trail intact.
TEST_F(DemoOnX, TrailSurvivesMovingAndCovering) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail, true));
  Display* x = session_.x;
  std::this_thread::sleep_for(500ms);
  MoveWindow(x, window_, 300, 200);
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(RootPosition(x, TopLevelOf(x, window_)), (Point{0, 0}))
      << "the window manager did not move the window";

  const Point client = RootPosition(x, window_);
  const Window cover = Cover(x, client.x, client.y, 640, 480);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(FrameShown(), -1) << "the cover did not cover the window";
  DestroyWindow(x, cover);
  std::this_thread::sleep_for(300ms);
  ExpectExactMovingFrames(6);
}

struct EndCase {
  const char* name;
  const Demo* demo;
  bool window_manager;
  int signal;  // sent from a terminal; 0 for the close box's WM_DELETE_WINDOW instead
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }
};

class DemoEnd : public DemoOnX, public testing::WithParamInterface<EndCase> {};

// NOTE: the bound is a guard against a hang, not a timing check; close latency is measured by
// bench/pacing.sh.
TEST_P(DemoEnd, ExitsZeroQuietly) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, c.window_manager));
  std::this_thread::sleep_for(300ms);
  if (c.signal == 0)
    SendCloseRequest(session_.x, window_);
  else
    SignalProcess(pid_, c.signal);
  const int status = WaitForExit(pid_, 10s);
  pid_ = -1;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    X11, DemoEnd,
    testing::Values(EndCase{"PlainCloseRequest", &Plain, false, 0},
                    EndCase{"PlainCloseRequestThroughWindowManager", &Plain, true, 0},
                    EndCase{"TrailCloseRequestThroughWindowManager", &Trail, true, 0},
                    EndCase{"PlainInterrupt", &Plain, false, SIGINT},
                    EndCase{"PlainTerminate", &Plain, false, SIGTERM},
                    EndCase{"TrailInterrupt", &Trail, true, SIGINT}),
    CaseName());

TEST(X11StartUp, UnreachableDisplayFailsWithOneLine) {
  for (const Demo* demo : {&Plain, &Trail}) {
    const std::string errors_path =
        (fs::temp_directory_path() / "zirkulon-e2e-nodisplay.err").string();
    const pid_t pid = StartProgram(demo->path, ":4711", errors_path);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, 10s), 1) << demo->path;
    std::ifstream in(errors_path);
    std::string line, rest;
    std::getline(in, line);
    EXPECT_FALSE(std::getline(in, rest)) << "more than one line: " << rest;
    const std::string name = demo->program->name;
    EXPECT_EQ(line.rfind(name + ": cannot open the display: ", 0), 0u) << line;
    fs::remove(errors_path);
  }
}

}  // namespace
