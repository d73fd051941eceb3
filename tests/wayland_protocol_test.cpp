// The Wayland client against the tests' own compositor, for what no real one lets a test
// choose: a compositor that keeps both buffers for a while (so that shows are skipped) and
// repaints only damage, output scales integer and fractional, and compositors that lack what
// the client needs. Each program is a separate process; the compositor is a thread here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/demos.h"
#include "tests/case_names.h"
#include "tests/fake_compositor.h"
#include "tests/frame_catalogue.h"
#include "tests/x11_session.h"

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

// The frame the compositor's picture shows, one pixel from each N x N block of it; -1 if it is
// no frame of the demo or a block holds two colours.
int FrameShown(const FakeCompositorRecord& record, const Demo& demo) {
  const int n = record.buffer_width / ScreenWidth;
  if (n < 1 || record.buffer_height != ScreenHeight * n) return -1;
  std::vector<Pixel> screen(ScreenPixelCount);
  for (int y = 0; y < ScreenHeight * n; ++y) {
    for (int x = 0; x < ScreenWidth * n; ++x) {
      const Pixel p = record.picture[static_cast<size_t>(y) * record.buffer_width + x];
      Pixel& s = screen[(y / n) * ScreenWidth + x / n];
      if (x % n == 0 && y % n == 0) s = p;
      if (s != p) return -1;
    }
  }
  const auto& frames = CachedSettledFrameIndex(*demo.program, demo.first_settled_frame);
  const auto found = frames.find(HashScreen(screen));
  return found == frames.end() ? -1 : found->second;
}

// Runs the demo on a fresh compositor for a while, ends it with SIGTERM (status 0 expected,
// nothing on stderr), and returns what the compositor saw.
FakeCompositorRecord RunOn(const FakeCompositorSetup& setup, const Demo& demo,
                           std::chrono::milliseconds running) {
  std::string error;
  auto compositor = StartFakeCompositor(setup, error);
  EXPECT_NE(compositor, nullptr) << error;
  if (compositor == nullptr) return {};
  const pid_t pid = StartCommandWithEnvironment({demo.path}, FakeCompositorEnvironment(*compositor),
                                                ErrorsPath());
  EXPECT_GT(pid, 0);
  std::this_thread::sleep_for(running);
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
  int second_output_scale;  // 0: one output; else the window moves to a second one of this
  int fractional_120;       // 0: no fractional scaling offered
  int buffer_scale_factor;  // the buffer is this many times 640 x 480
  int buffer_scale;         // wl_surface.set_buffer_scale
  int viewport_width;       // the viewport's destination width; -1 for none
  friend void PrintTo(const ScaleCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandScale : public testing::TestWithParam<ScaleCase> {};

// The buffer at the output's scale, each screen pixel an N x N block: at an integer scale with
// that buffer scale (that of the output the window is on now, after a move), at a fractional
// one at the next integer up, fitted by the viewport.
TEST_P(WaylandScale, DrawsAtTheOutputsScale) {
  const ScaleCase& c = GetParam();
  FakeCompositorSetup setup;
  setup.output_scale = c.output_scale;
  setup.second_output_scale = c.second_output_scale;
  setup.fractional_120 = c.fractional_120;
  const FakeCompositorRecord record = RunOn(setup, Plain, 700ms);
  EXPECT_EQ(record.buffer_width, ScreenWidth * c.buffer_scale_factor);
  EXPECT_EQ(record.buffer_height, ScreenHeight * c.buffer_scale_factor);
  EXPECT_EQ(record.buffer_scale, c.buffer_scale);
  EXPECT_EQ(record.viewport_width, c.viewport_width);
  if (c.viewport_width > 0) {
    EXPECT_EQ(record.viewport_height, ScreenHeight);
  }
  EXPECT_EQ(record.damage_misses, 0);
  EXPECT_NE(FrameShown(record, Plain), -1);
}

INSTANTIATE_TEST_SUITE_P(Fake, WaylandScale,
                         testing::Values(ScaleCase{"Scale1", 1, 0, 0, 1, 1, -1},
                                         ScaleCase{"Scale2", 2, 0, 0, 2, 2, -1},
                                         ScaleCase{"Scale3", 3, 0, 0, 3, 3, -1},
                                         ScaleCase{"MovedFromScale1To2", 1, 2, 0, 2, 2, -1},
                                         ScaleCase{"MovedFromScale3To1", 3, 1, 0, 1, 1, -1},
                                         ScaleCase{"Fractional100", 2, 0, 120, 1, 1, ScreenWidth},
                                         ScaleCase{"Fractional150", 1, 0, 180, 2, 1, ScreenWidth},
                                         ScaleCase{"Fractional225", 1, 0, 270, 3, 1, ScreenWidth}),
                         CaseName());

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
                             "offers shared memory in neither XRGB8888 nor ARGB8888"}),
    CaseName());

}  // namespace
