// The Wayland client against the tests' own compositor, for what no real one lets a test
// choose: a compositor that keeps both buffers for a while (so that shows are skipped) and
// repaints only damage, output scales integer and fractional and their changes, pings, a hidden
// window, and compositors that lack what the client needs or refuse it. Each program is a
// separate process; the compositor is a thread here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/demos.h"
#include "tests/e2e/wayland/fake_compositor.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/case_names.h"
#include "tests/support/frame_catalogue.h"

namespace {

namespace fs = std::filesystem;

struct Demo {
  const char* path;
  const DemoProgram* program;
  int first_settled_frame;  // the trail fills up in its first six frames
};

const Demo Plain{ZIRKULON_PLAIN, &PlainDemo, 0};
const Demo Trail{ZIRKULON_TRAIL, &TrailDemo, 6};

std::string ErrorsPath() {
  return (fs::temp_directory_path() / ("zirkulon-fake-" + std::to_string(getpid()) + ".err"))
      .string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The screen pixel that device pixel `d` of `device` shows: the one under its centre.
int Nearest(int d, int device, int screen) {
  return static_cast<int>(std::floor((d + 0.5) * screen / device));
}

// The frame a picture of width x height device pixels shows, where each device pixel must be
// exactly its nearest screen pixel (at a whole scale N, every screen pixel an N x N block); -1
// if it is no frame of the demo or any device pixel differs from that.
int FrameShown(const std::vector<Pixel>& picture, int width, int height, const Demo& demo) {
  if (width < ScreenWidth || height < ScreenHeight ||
      picture.size() != static_cast<size_t>(width) * height) {
    return -1;
  }
  std::vector<int> column(width), row(height);
  for (int x = 0; x < width; ++x) column[x] = Nearest(x, width, ScreenWidth);
  for (int y = 0; y < height; ++y) row[y] = Nearest(y, height, ScreenHeight);
  std::vector<Pixel> screen(ScreenPixelCount);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      screen[row[y] * ScreenWidth + column[x]] = picture[y * width + x];
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (picture[y * width + x] != screen[row[y] * ScreenWidth + column[x]]) return -1;
    }
  }
  const auto& frames = CachedSettledFrameIndex(*demo.program, demo.first_settled_frame);
  const auto found = frames.find(HashScreen(screen));
  return found == frames.end() ? -1 : found->second;
}

int FrameShown(const FakeCompositorRecord& record, const Demo& demo) {
  return FrameShown(record.picture, record.buffer_width, record.buffer_height, demo);
}

// Runs the demo on a fresh compositor for `running`, then until it has seen `commits` commits
// (20 s at most), ends it with SIGTERM (status 0 expected, nothing on stderr), and returns what
// the compositor saw.
FakeCompositorRecord RunOn(const FakeCompositorSetup& setup, const Demo& demo,
                           std::chrono::milliseconds running, int commits = 0) {
  std::string error;
  auto compositor = StartFakeCompositor(setup, error);
  EXPECT_NE(compositor, nullptr) << error;
  if (compositor == nullptr) return {};
  const pid_t pid = StartCommandWithEnvironment({demo.path}, FakeCompositorEnvironment(*compositor),
                                                ErrorsPath());
  EXPECT_GT(pid, 0);
  std::this_thread::sleep_for(running);
  EXPECT_TRUE(WaitUntil([&] { return FakeCompositorCommits(*compositor) >= commits; }, 20s))
      << "only " << FakeCompositorCommits(*compositor) << " commits of " << commits;
  SignalProcess(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  EXPECT_EQ(ReadAll(ErrorsPath()), "");
  fs::remove(ErrorsPath());
  return StopFakeCompositor(*compositor);
}

// The compositor keeps both buffers for 400 ms of every second, so the client skips the shows
// meanwhile; each commit after must damage all that changed since that buffer was shown,
// skipped frames included, or the picture (repainted only inside damage) keeps stale pixels.
TEST(WaylandDamage, SkippedShowsKeepTheirDamage) {
  for (const Demo* demo : {&Plain, &Trail}) {
    FakeCompositorSetup setup;
    setup.keep_buffers = true;
    const FakeCompositorRecord record = RunOn(setup, *demo, 3200ms);
    EXPECT_GE(record.keeping_spells, 2) << demo->path << ": no show was ever skipped";
    EXPECT_EQ(record.damage_misses, 0) << demo->path << ", of " << record.commits << " commits";
    EXPECT_NE(FrameShown(record, *demo), -1) << demo->path;
  }
}

// The window the desktop entry names, at a size tiling compositors must leave alone.
TEST(WaylandWindow, TitleAppIdAndFixedSize) {
  const FakeCompositorRecord record = RunOn({}, Trail, 500ms);
  EXPECT_EQ(record.title, "Zirkulon Trail");
  EXPECT_EQ(record.app_id, "zirkulon-trail");
  EXPECT_EQ(record.min_width, ScreenWidth);
  EXPECT_EQ(record.min_height, ScreenHeight);
  EXPECT_EQ(record.max_width, ScreenWidth);
  EXPECT_EQ(record.max_height, ScreenHeight);
}

struct ScaleCase {
  const char* name;
  int output_scale;
  int second_output_scale;          // 0: one output; else the window moves to a second one of this
  int fractional_120;               // 0: no fractional scaling offered
  int buffer_width, buffer_height;  // in device pixels
  int buffer_scale;                 // wl_surface.set_buffer_scale
  int viewport_width;               // the viewport's destination width; -1 for none
  friend void PrintTo(const ScaleCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandScale : public testing::TestWithParam<ScaleCase> {};

// The buffer at the output's scale: at an integer scale with that buffer scale (that of the
// output the window is on now, after a move), every screen pixel an N x N block; at a
// fractional one at the exact device size, round(640 x scale) x round(480 x scale), with buffer
// scale 1, fitted to 640 x 480 by the viewport, each device pixel its nearest screen pixel: only
// black and green, no pixel blended or out of place.
TEST_P(WaylandScale, DrawsAtTheOutputsScale) {
  const ScaleCase& c = GetParam();
  FakeCompositorSetup setup;
  setup.output_scale = c.output_scale;
  setup.second_output_scale = c.second_output_scale;
  setup.fractional_120 = c.fractional_120;
  const FakeCompositorRecord record = RunOn(setup, Plain, 700ms, 40);
  EXPECT_EQ(record.buffer_width, c.buffer_width);
  EXPECT_EQ(record.buffer_height, c.buffer_height);
  EXPECT_EQ(record.buffer_scale, c.buffer_scale);
  EXPECT_EQ(record.viewport_width, c.viewport_width);
  if (c.viewport_width > 0) {
    EXPECT_EQ(record.viewport_height, ScreenHeight);
  }
  EXPECT_EQ(record.damage_misses, 0);
  EXPECT_NE(FrameShown(record, Plain), -1)
      << "no exact frame at " << record.buffer_width << " x " << record.buffer_height;
}

INSTANTIATE_TEST_SUITE_P(
    Fake, WaylandScale,
    testing::Values(ScaleCase{"Scale1", 1, 0, 0, 640, 480, 1, -1},
                    ScaleCase{"Scale2", 2, 0, 0, 1280, 960, 2, -1},
                    ScaleCase{"Scale3", 3, 0, 0, 1920, 1440, 3, -1},
                    ScaleCase{"MovedFromScale1To2", 1, 2, 0, 1280, 960, 2, -1},
                    ScaleCase{"MovedFromScale3To1", 3, 1, 0, 640, 480, 1, -1},
                    ScaleCase{"Fractional100", 2, 0, 120, 640, 480, 1, ScreenWidth},
                    ScaleCase{"Fractional125", 1, 0, 150, 800, 600, 1, ScreenWidth},
                    ScaleCase{"Fractional133", 1, 0, 160, 853, 640, 1, ScreenWidth},
                    ScaleCase{"Fractional150", 1, 0, 180, 960, 720, 1, ScreenWidth},
                    ScaleCase{"Fractional175", 1, 0, 210, 1120, 840, 1, ScreenWidth},
                    ScaleCase{"Fractional200", 1, 0, 240, 1280, 960, 1, ScreenWidth},
                    ScaleCase{"Fractional225", 1, 0, 270, 1440, 1080, 1, ScreenWidth}),
    CaseName());

struct ScaleChangeCase {
  const char* name;
  FakeCompositorSetup setup;
  int buffer_width, buffer_height;  // after the change
  friend void PrintTo(const ScaleChangeCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandScaleChange : public testing::TestWithParam<ScaleChangeCase> {};

// The scale changes while the trail runs (a move to another output, a new preferred scale): the
// first buffer at the new size must hold the whole picture, damaged all over; the trail's
// figures lie outside the box that changed last, so a buffer brought up only by that box
// shows a frame with figures missing.
TEST_P(WaylandScaleChange, FirstFrameAtTheNewScaleIsWhole) {
  const ScaleChangeCase& c = GetParam();
  const FakeCompositorRecord record = RunOn(c.setup, Trail, 700ms, 60);
  ASSERT_GE(record.size_changes, 1) << "the scale never changed";
  EXPECT_EQ(record.first_after_change_width, c.buffer_width);
  EXPECT_EQ(record.first_after_change_height, c.buffer_height);
  EXPECT_NE(FrameShown(record.first_after_change, record.first_after_change_width,
                       record.first_after_change_height, Trail),
            -1)
      << "the first commit at the new size shows no whole frame";
  EXPECT_EQ(record.damage_misses, 0);
  EXPECT_NE(FrameShown(record, Trail), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Fake, WaylandScaleChange,
    testing::Values(
        ScaleChangeCase{"MovedFromScale1To2", {.second_output_scale = 2}, 1280, 960},
        ScaleChangeCase{
            "MovedFromScale3To1", {.output_scale = 3, .second_output_scale = 1}, 640, 480},
        ScaleChangeCase{
            "Fractional150To175", {.fractional_120 = 180, .fractional_then_120 = 210}, 1120, 840},
        ScaleChangeCase{
            "Fractional175To100", {.fractional_120 = 210, .fractional_then_120 = 120}, 640, 480}),
    CaseName());

// Every pixel is opaque, and the compositor is told so: it need draw nothing under the window.
TEST(WaylandWindow, OpaqueOverTheWholeScreen) {
  const FakeCompositorRecord record = RunOn({}, Plain, 300ms, 5);
  EXPECT_EQ(record.opaque_region, std::vector<FakeBox>({{0, 0, ScreenWidth, ScreenHeight}}));
}

// The compositor pings (as sway and KWin do to tell a hung client) and the window answers each
// ping with its serial, on the window's own xdg-shell objects (the compositor decorates here).
TEST(WaylandWindow, AnswersEveryPing) {
  const FakeCompositorRecord record = RunOn({}, Plain, 700ms, 20);
  EXPECT_GE(record.pings, 2);
  EXPECT_GE(record.pongs, record.pings - 1) << "of " << record.pings << " pings";
}

// A window the compositor hides gets no frame callbacks: it must still step, every 100 ms at
// the least, and still end on SIGTERM. 20 commits take 2 s so; waiting 1 s a present, 20 s.
TEST(WaylandWindow, HiddenWindowStillSteps) {
  FakeCompositorSetup setup;
  setup.hidden = true;
  std::string error;
  auto compositor = StartFakeCompositor(setup, error);
  ASSERT_NE(compositor, nullptr) << error;
  const pid_t pid = StartCommandWithEnvironment(
      {Plain.path}, FakeCompositorEnvironment(*compositor), ErrorsPath());
  ASSERT_GT(pid, 0);
  constexpr int Commits = 20;
  EXPECT_TRUE(WaitUntil([&] { return FakeCompositorCommits(*compositor) >= Commits; }, 12s))
      << "only " << FakeCompositorCommits(*compositor)
      << " commits in 12 s without frame callbacks";
  SignalProcess(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  EXPECT_EQ(ReadAll(ErrorsPath()), "");
  fs::remove(ErrorsPath());
}

struct LackCase {
  const char* name;
  FakeCompositorSetup setup;
  const char* reason;
  friend void PrintTo(const LackCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandLacks : public testing::TestWithParam<LackCase> {};

// A compositor without what the window needs: one line naming it, status 1, no window.
TEST_P(WaylandLacks, FailsWithOneLine) {
  const LackCase& c = GetParam();
  std::string error;
  auto compositor = StartFakeCompositor(c.setup, error);
  ASSERT_NE(compositor, nullptr) << error;
  for (const Demo* demo : {&Plain, &Trail}) {
    const pid_t pid = StartCommandWithEnvironment(
        {demo->path}, FakeCompositorEnvironment(*compositor), ErrorsPath());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, 20s), 1) << demo->path;
    const std::string errors = ReadAll(ErrorsPath());
    EXPECT_EQ(errors, std::string(demo->program->name) +
                          ": cannot open the display: the Wayland compositor wayland-fake " +
                          c.reason + "\n");
  }
  fs::remove(ErrorsPath());
  EXPECT_EQ(StopFakeCompositor(*compositor).commits, 0) << "a window showed";
}

INSTANTIATE_TEST_SUITE_P(
    Fake, WaylandLacks,
    testing::Values(LackCase{"NoXdgShell", {.xdg_shell = false}, "offers no xdg-shell"},
                    LackCase{"NoUsualFormat",
                             {.usual_formats = false},
                             "offers shared memory in neither XRGB8888 nor ARGB8888"},
                    // libwayland would print the error itself too: the line must be ours alone.
                    LackCase{"ProtocolErrorAtStart",
                             {.refuse_compositor = true},
                             "ended the connection over protocol error 3 on wl_compositor"}),
    CaseName());

}  // namespace
