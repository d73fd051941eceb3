// End-to-end tests of both programs on native Wayland, on real compositors: weston (its x11
// backend on a private Xvfb), sway, cage and labwc headless, mutter nested on Xvfb, KWin on its
// virtual output or nested on Xvfb, at whole output scales 1 to 3 and fractional ones: screenshots
// that must be exact frames, the window sway floats, pacing by the compositor and every way of
// ending; broken environments for one-line start-up failures with status 1, and the way to X.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "programs/demos.h"
#include "tests/e2e/wayland/wayland_session.h"
#include "tests/support/case_names.h"
#include "tests/support/exact_frames.h"
#include "tests/support/frame_catalogue.h"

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

// Where a row runs: a compositor at an output scale.
struct Place {
  const char* name;
  Compositor compositor;
  int scale;
  int scale_120 = 0;  // a fractional scale in 120ths instead
};

const Place Weston{"Weston", Compositor::Weston, 1};
const Place Sway{"Sway", Compositor::Sway, 1};
const Place Cage{"Cage", Compositor::Cage, 1};
const Place Mutter{"Mutter", Compositor::Mutter, 1};
const Place WestonScale2{"WestonScale2", Compositor::Weston, 2};
const Place WestonScale3{"WestonScale3", Compositor::Weston, 3};
const Place MutterScale2{"MutterScale2", Compositor::Mutter, 2};
const Place SwayScale2{"SwayScale2", Compositor::Sway, 2};
const Place Kwin{"Kwin", Compositor::Kwin, 1};
const Place KwinScale2{"KwinScale2", Compositor::Kwin, 2};
// Fractional scales, where the compositor offers wp_fractional_scale_v1 (KWin 5.27, sway 1.8
// and later, labwc 0.7 and later).
const Place KwinScale125{"KwinScale125", Compositor::Kwin, 1, 150};
const Place KwinScale150{"KwinScale150", Compositor::Kwin, 1, 180};
const Place KwinScale175{"KwinScale175", Compositor::Kwin, 1, 210};
const Place SwayScale125{"SwayScale125", Compositor::Sway, 1, 150};
const Place SwayScale150{"SwayScale150", Compositor::Sway, 1, 180};
const Place SwayScale175{"SwayScale175", Compositor::Sway, 1, 210};
const Place Labwc{"Labwc", Compositor::Labwc, 1};
const Place LabwcScale125{"LabwcScale125", Compositor::Labwc, 1, 150};
const Place LabwcScale150{"LabwcScale150", Compositor::Labwc, 1, 180};
const Place LabwcScale175{"LabwcScale175", Compositor::Labwc, 1, 210};

// A fresh compositor, one program on it, and where its screen area landed.
class DemoOnCompositor : public testing::Test {
 protected:
  // With `interrupt_ignored`, the program starts with SIGINT ignored, as a shell starts a job in
  // the background.
  void Start(const Demo& demo, const Place& place = Weston, bool interrupt_ignored = false) {
    demo_ = &demo;
    const std::string missing = CompositorMissing(place.compositor);
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string error;
    CompositorSetup setup;
    setup.compositor = place.compositor;
    setup.scale = place.scale;
    setup.scale_120 = place.scale_120;
    ASSERT_TRUE(StartCompositor(session_, setup, error)) << error;
    if (place.scale_120 > 0 && !OffersFractionalScaling(session_)) {
      // One that offers nothing any more has failed; it does not merely lack the protocol.
      ASSERT_TRUE(CompositorServing(session_))
          << CompositorName(place.compositor) << " no longer answers on its socket";
      GTEST_SKIP() << "this " << CompositorName(place.compositor)
                   << " offers no fractional scaling (wp_fractional_scale_v1 and wp_viewporter)";
    }
    MovePointer(session_, PointerRest(session_));
    std::vector<std::string> command{demo.path};
    if (interrupt_ignored) command = {"/bin/sh", "-c", "trap '' INT; exec \"$0\"", demo.path};
    pid_ = StartCommandWithEnvironment(command, ProgramEnvironment(session_), ErrorsPath());
    ASSERT_GT(pid_, 0);
    const auto give_up = Clock::now() + 20s;
    while (!(area_ = FindScreenArea(session_, OutputScreenshot(session_))) &&
           Clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(area_.has_value()) << "no " << AreaWidth(session_) << " x " << AreaHeight(session_)
                                   << " screen area of only black "
                                   << "and green on " << place.name << "'s output";
  }

  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    StopCompositor(session_);
    fs::remove(ErrorsPath());
  }

  // The frame the screen area shows now, or -1 if it shows no frame of the demo.
  int FrameShown() {
    const auto shot = ScreenAreaPixels(session_, OutputScreenshot(session_), *area_);
    if (shot.empty()) return -1;
    const auto& frames = Frames(*demo_);
    const auto found = frames.find(HashScreen(shot));
    return found == frames.end() ? -1 : found->second;
  }

  WaylandSession session_;
  const Demo* demo_ = nullptr;
  pid_t pid_ = -1;
  std::optional<Point> area_;
};

struct ShowCase {
  const char* name;
  const Place* place;
  const Demo* demo;
  std::chrono::milliseconds settle;  // past the black screen, and the trail's filling up
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const ShowCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandShows : public DemoOnCompositor, public testing::WithParamInterface<ShowCase> {};

// Several screenshots a little apart: each an exact frame, and the frames move on. At scale N
// every screen pixel must be an N x N block of one colour: a blended pixel anywhere in the
// window is no screen area at all.
TEST_P(WaylandShows, ExactMovingFrames) {
  const ShowCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, *c.place));
  if (IsSkipped()) return;
  std::this_thread::sleep_for(c.settle);
  ExpectExactMovingFrames([this] { return FrameShown(); }, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandShows,
    testing::Values(ShowCase{"WestonPlain", &Weston, &Plain, 300ms},
                    ShowCase{"WestonTrail", &Weston, &Trail, 1500ms},
                    ShowCase{"SwayPlain", &Sway, &Plain, 300ms},
                    ShowCase{"SwayTrail", &Sway, &Trail, 1500ms},
                    ShowCase{"CagePlain", &Cage, &Plain, 300ms},
                    ShowCase{"MutterPlain", &Mutter, &Plain, 300ms},
                    ShowCase{"MutterTrail", &Mutter, &Trail, 1500ms},
                    ShowCase{"WestonScale2Plain", &WestonScale2, &Plain, 300ms},
                    ShowCase{"WestonScale2Trail", &WestonScale2, &Trail, 1500ms},
                    ShowCase{"WestonScale3Plain", &WestonScale3, &Plain, 300ms},
                    ShowCase{"MutterScale2Plain", &MutterScale2, &Plain, 300ms},
                    ShowCase{"SwayScale2Plain", &SwayScale2, &Plain, 300ms},
                    ShowCase{"KwinPlain", &Kwin, &Plain, 300ms},
                    ShowCase{"KwinTrail", &Kwin, &Trail, 1500ms},
                    ShowCase{"KwinScale2Plain", &KwinScale2, &Plain, 300ms},
                    ShowCase{"KwinScale125Plain", &KwinScale125, &Plain, 300ms},
                    ShowCase{"KwinScale150Plain", &KwinScale150, &Plain, 300ms},
                    ShowCase{"KwinScale150Trail", &KwinScale150, &Trail, 1500ms},
                    ShowCase{"KwinScale175Plain", &KwinScale175, &Plain, 300ms},
                    ShowCase{"SwayScale125Plain", &SwayScale125, &Plain, 300ms},
                    ShowCase{"SwayScale150Plain", &SwayScale150, &Plain, 300ms},
                    ShowCase{"SwayScale150Trail", &SwayScale150, &Trail, 1500ms},
                    ShowCase{"SwayScale175Plain", &SwayScale175, &Plain, 300ms},
                    ShowCase{"LabwcPlain", &Labwc, &Plain, 300ms},
                    ShowCase{"LabwcScale125Plain", &LabwcScale125, &Plain, 300ms},
                    ShowCase{"LabwcScale150Plain", &LabwcScale150, &Plain, 300ms},
                    ShowCase{"LabwcScale150Trail", &LabwcScale150, &Trail, 1500ms},
                    ShowCase{"LabwcScale175Plain", &LabwcScale175, &Plain, 300ms}),
    CaseName());

// Another client's window opens (taking the focus) and closes again (giving it back): each
// change reconfigures the window, which the decorations answer on its surface, and the
// frames stay exact and keep moving, the trail intact.
TEST_F(DemoOnCompositor, TrailSurvivesAnotherWindow) {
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
TEST_F(DemoOnCompositor, StepsNoFasterThanTheCompositorPaints) {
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

// A number in one of the rectangles of sway's tree, as swaymsg prints it (spaces removed):
// `"rectangle":{"x":..,"width":..}`; -1 where it is not there.
int Field(const std::string& node, const std::string& rectangle, const std::string& field) {
  const std::size_t at = node.find("\"" + rectangle + "\":{");
  if (at == std::string::npos) return -1;
  const std::string inside = node.substr(at, node.find('}', at) - at);
  const std::size_t value = inside.find("\"" + field + "\":");
  if (value == std::string::npos) return -1;
  return std::atoi(inside.c_str() + value + field.size() + 3);
}

// sway floats the window at exactly 640 x 480 because its least and largest sizes are that
// (without them it tiles it to the whole output), under a title bar of its own, with the
// title and the app id of the desktop entry.
TEST_F(DemoOnCompositor, SwayFloatsItWithItsTitleBar) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail, Sway));
  if (IsSkipped()) return;
  std::string tree = SwayTree(session_);
  std::erase_if(tree, [](char c) { return c == ' ' || c == '\n'; });
  const std::size_t app = tree.find("\"app_id\":\"zirkulon-trail\"");
  ASSERT_NE(app, std::string::npos) << tree;
  const std::size_t from = tree.rfind("{\"id\":", app);
  ASSERT_NE(from, std::string::npos) << tree;
  const std::string node = tree.substr(from, app - from);
  EXPECT_NE(node.find("\"type\":\"floating_con\""), std::string::npos) << node;
  EXPECT_NE(node.find("\"name\":\"ZirkulonTrail\""), std::string::npos) << node;
  EXPECT_NE(node.find("\"border\":\"normal\""), std::string::npos) << node;
  EXPECT_EQ(Field(node, "window_rect", "width"), ScreenWidth) << node;
  EXPECT_EQ(Field(node, "window_rect", "height"), ScreenHeight) << node;
  EXPECT_GT(Field(node, "deco_rect", "height"), 0) << "no title bar: " << node;
}

// What the window costs: nothing of SDL, EGL, GL, GBM or Mesa's drivers in the program's
// memory, on a compositor that decorates (sway) and one where libdecor does (weston).
TEST_F(DemoOnCompositor, MapsNoSdlEglOrGl) {
  for (const Place* place : {&Weston, &Sway}) {
    ASSERT_NO_FATAL_FAILURE(Start(Plain, *place));
    if (IsSkipped()) return;
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      for (const char* library :
           {"libSDL2", "libEGL", "libGL", "libgbm", "libwayland-egl", "_dri.so", "libLLVM"}) {
        EXPECT_EQ(line.find(library), std::string::npos) << place->name << ": " << line;
      }
    }
    TearDown();
    pid_ = -1;
  }
}

// How a row ends the program.
// IgnoredInterrupt: the program starts with SIGINT ignored; a SIGINT must leave it showing
// moving frames, and SIGTERM then ends it.
enum class Ending { CloseBox, CompositorClose, Signal, KillCompositor, IgnoredInterrupt };

struct EndCase {
  const char* name;
  const Place* place;
  const Demo* demo;
  Ending ending;
  int signal;  // for Ending::Signal, sent as from a terminal
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandEnd : public DemoOnCompositor, public testing::WithParamInterface<EndCase> {
 protected:
  // Ends the program as the row says; its exit status.
  int End(const EndCase& c) {
    switch (c.ending) {
      case Ending::CloseBox:
        ClickAt(session_, CloseBoxOf(session_, *area_));
        break;
      case Ending::CompositorClose:
        EXPECT_TRUE(CloseThroughCompositor(session_, fs::path(c.demo->path).filename()));
        break;
      case Ending::Signal:
        SignalProcess(pid_, c.signal);
        break;
      case Ending::IgnoredInterrupt:
        SignalProcess(pid_, SIGINT);
        ExpectExactMovingFrames([this] { return FrameShown(); }, 6);
        EXPECT_TRUE(StillRunning(pid_)) << "a SIGINT ignored at start ended the program";
        SignalProcess(pid_, SIGTERM);
        break;
      case Ending::KillCompositor:
        SignalProcess(session_.server, SIGKILL);
        WaitForExit(session_.server, 5s);
        session_.server = -1;
        break;
    }
    const int status = WaitForExit(pid_, 10s);
    pid_ = -1;
    return status;
  }
};

// A close (the close box, the compositor's own close, Ctrl-C or SIGTERM, SIGTERM after a SIGINT
// the program started with ignored): status 0 and not a word on stderr, neither ours nor the
// decorations' library's. The compositor gone: status 1 and one line saying so.
// NOTE: the bound is a guard against a hang; close latency is measured by the bench script.
TEST_P(WaylandEnd, ExitsAsTheEndingSays) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, *c.place, c.ending == Ending::IgnoredInterrupt));
  if (IsSkipped()) return;
  std::this_thread::sleep_for(300ms);
  const bool lost = c.ending == Ending::KillCompositor;
  EXPECT_EQ(End(c), lost ? 1 : 0);
  const std::string errors = ReadAll(ErrorsPath());
  if (!lost) {
    EXPECT_EQ(errors, "");
    return;
  }
  const std::string prefix = std::string(c.demo->program->name) + ": lost the display: ";
  EXPECT_EQ(errors.rfind(prefix, 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandEnd,
    testing::Values(EndCase{"WestonPlainCloseBox", &Weston, &Plain, Ending::CloseBox, 0},
                    EndCase{"WestonTrailCloseBox", &Weston, &Trail, Ending::CloseBox, 0},
                    EndCase{"WestonPlainTerminate", &Weston, &Plain, Ending::Signal, SIGTERM},
                    EndCase{"WestonTrailInterrupt", &Weston, &Trail, Ending::Signal, SIGINT},
                    EndCase{"WestonPlainInterruptIgnored", &Weston, &Plain,
                            Ending::IgnoredInterrupt, 0},
                    EndCase{"WestonPlainKilled", &Weston, &Plain, Ending::KillCompositor, 0},
                    EndCase{"WestonScale2CloseBox", &WestonScale2, &Plain, Ending::CloseBox, 0},
                    EndCase{"SwayPlainKill", &Sway, &Plain, Ending::CompositorClose, 0},
                    EndCase{"SwayTrailTerminate", &Sway, &Trail, Ending::Signal, SIGTERM},
                    EndCase{"SwayTrailKilled", &Sway, &Trail, Ending::KillCompositor, 0},
                    EndCase{"CagePlainTerminate", &Cage, &Plain, Ending::Signal, SIGTERM},
                    EndCase{"CagePlainKilled", &Cage, &Plain, Ending::KillCompositor, 0},
                    EndCase{"MutterPlainCloseBox", &Mutter, &Plain, Ending::CloseBox, 0},
                    EndCase{"MutterTrailAltF4", &Mutter, &Trail, Ending::CompositorClose, 0},
                    EndCase{"MutterPlainTerminate", &Mutter, &Plain, Ending::Signal, SIGTERM},
                    EndCase{"MutterPlainKilled", &Mutter, &Plain, Ending::KillCompositor, 0}),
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

struct FallbackCase {
  const char* name;
  std::vector<std::string> environment;  // what makes the Wayland display unusable
  friend void PrintTo(const FallbackCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandFallsBackToX : public testing::TestWithParam<FallbackCase> {};

// A WAYLAND_DISPLAY that cannot be used, with a working DISPLAY: the window shows on X (a
// private Xvfb), exact moving frames, nothing on stderr, and SIGTERM ends it with status 0.
TEST_P(WaylandFallsBackToX, ShowsOnX) {
  const FallbackCase& c = GetParam();
  XSession x;
  std::string error;
  ASSERT_TRUE(StartXSession(x, false, error)) << error;
  const std::string runtime_dir =
      (fs::temp_directory_path() / ("zirkulon-fallback-" + std::to_string(getpid()))).string();
  fs::create_directory(runtime_dir);
  fs::permissions(runtime_dir, fs::perms::owner_all);
  WaylandSession nobody;  // names a socket in an empty runtime directory
  nobody.socket = "wayland-nobody";
  nobody.runtime_dir = runtime_dir;
  std::vector<std::string> changes{"DISPLAY=" + x.display};
  changes.insert(changes.end(), c.environment.begin(), c.environment.end());
  for (const Demo* demo : {&Plain, &Trail}) {
    const pid_t pid = StartCommandWithEnvironment({demo->path}, ProgramEnvironment(nobody, changes),
                                                  ErrorsPath());
    ASSERT_GT(pid, 0);
    const Window window = FindWindowByTitle(x.x, demo->program->window_title, 20s);
    EXPECT_NE(window, 0u) << demo->path << " showed no window on X";
    if (window != 0) {
      std::this_thread::sleep_for(demo == &Trail ? 1500ms : 300ms);
      ExpectExactMovingFrames(
          [&] {
            const auto& frames = Frames(*demo);
            const auto found = frames.find(HashScreen(Screenshot(x.x, window)));
            return found == frames.end() ? -1 : found->second;
          },
          6);
    }
    SignalProcess(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 10s), 0) << demo->path;
    EXPECT_EQ(ReadAll(ErrorsPath()), "") << demo->path;
  }
  fs::remove(ErrorsPath());
  fs::remove_all(runtime_dir);
  StopXSession(x);
}

INSTANTIATE_TEST_SUITE_P(X11, WaylandFallsBackToX,
                         testing::Values(FallbackCase{"NoCompositorOnThatSocket", {}},
                                         FallbackCase{"NoRuntimeDirectory", {"XDG_RUNTIME_DIR"}}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(
    Weston, WaylandStartUp,
    testing::Values(
        StartUpCase{"NoCompositorOnThatSocket",
                    {"WAYLAND_DISPLAY=wayland-nobody"},
                    "cannot connect to the Wayland display wayland-nobody"},
        StartUpCase{"NoRuntimeDirectory", {"XDG_RUNTIME_DIR"}, "XDG_RUNTIME_DIR is not set"},
        StartUpCase{"EmptyRuntimeDirectory", {"XDG_RUNTIME_DIR="}, "XDG_RUNTIME_DIR is empty"},
        StartUpCase{"RelativeRuntimeDirectory",
                    {"XDG_RUNTIME_DIR=run/user/0"},
                    "XDG_RUNTIME_DIR is not an absolute path"},
        StartUpCase{"MissingRuntimeDirectory",
                    {"XDG_RUNTIME_DIR=/nonexistent-zirkulon"},
                    "in /nonexistent-zirkulon: No such file or directory"},
        StartUpCase{"RuntimeDirectoryIsAFile",
                    {"XDG_RUNTIME_DIR=/dev/null"},
                    "in /dev/null: Not a directory"},
        // libwayland says so itself too, on our stderr, unless it is kept quiet.
        StartUpCase{"DisplayNameTooLong",
                    {"WAYLAND_DISPLAY=" + std::string(120, 'w')},
                    "File name too long"},
        // An empty WAYLAND_DISPLAY is no Wayland display: X's reason is the one given.
        StartUpCase{"EmptyWaylandDisplayMeansX",
                    {"WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR", "DISPLAY=:4711"},
                    "no X server answers on :4711"},
        StartUpCase{"EmptyWaylandDisplayWithoutX",
                    {"WAYLAND_DISPLAY=", "DISPLAY"},
                    "no display to show a window on (DISPLAY is not set)"},
        StartUpCase{"EmptyWaylandDisplayAndEmptyDisplay",
                    {"WAYLAND_DISPLAY=", "DISPLAY="},
                    "no display to show a window on (DISPLAY is empty)"}),
    CaseName());

}  // namespace
