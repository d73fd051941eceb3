// End-to-end tests of both programs on native Wayland, on real compositors: weston (its x11
// backend on a private Xvfb), sway, cage and labwc headless, mutter nested on Xvfb, KWin on its
// virtual output or nested on Xvfb, at whole output scales 1 to 3 and fractional ones: screenshots
// that must be exact frames, the window sway floats, pacing by the compositor and every way of
// ending; broken environments for one-line start-up failures with status 1, and the way to X.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// libdecor's plugins, each given to the programs alone (LIBDECOR_PLUGIN_DIR naming a folder that
// holds only it): the cairo one the tests install everywhere, whose title bar CloseBoxOf knows,
// and the GTK one a Debian 13 desktop decorates with by default (Debian 12 has none).
struct Decorations {
  const char* name;
  const char* file;     // in libdecor's plugin folder
  const char* package;  // Debian's
};

const Decorations Cairo{"Cairo", "libdecor-cairo.so", "libdecor-0-plugin-1-cairo"};
const Decorations Gtk{"Gtk", "libdecor-gtk.so", "libdecor-0-plugin-1-gtk"};

// Why the plugin cannot be had here, or "" when it can.
std::string DecorationsMissing(const Decorations& decorations) {
  if (fs::exists(fs::path(ZIRKULON_LIBDECOR_PLUGINS) / decorations.file)) return "";
  return std::string("libdecor's ") + decorations.name + " plugin is not installed (" +
         decorations.package + ")";
}

// The variable that gives libdecor that plugin alone: a folder of the session's runtime
// directory, which goes with it.
std::string OnlyPlugin(const WaylandSession& session, const Decorations& decorations) {
  const fs::path folder =
      fs::path(session.runtime_dir) / (std::string("libdecor-") + decorations.name);
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  fs::create_symlink(fs::path(ZIRKULON_LIBDECOR_PLUGINS) / decorations.file,
                     folder / decorations.file, ignored);
  return "LIBDECOR_PLUGIN_DIR=" + folder.string();
}

// weston's x11 backend paints its output at no more than this (its nominal refresh, 60 Hz, and
// a margin): a demo stepping faster is not paced by the compositor.
constexpr double MostStepsPerSecond = 66;
// The programs' environment on the session; under the sanitizers, with the suppressions for
// what the libraries below SDL keep on Wayland.
std::vector<std::string> ProgramEnvironment(const WaylandSession& session,
                                            std::vector<std::string> changes = {},
                                            const Decorations& decorations = Cairo) {
  changes.insert(changes.begin(), OnlyPlugin(session, decorations));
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
  void Start(const Demo& demo, const Place& place = Weston, bool interrupt_ignored = false,
             const Decorations& decorations = Cairo) {
    demo_ = &demo;
    const std::string missing = CompositorMissing(place.compositor);
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::string no_plugin = DecorationsMissing(decorations);
    if (!no_plugin.empty()) GTEST_SKIP() << no_plugin;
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
    pid_ = StartCommandWithEnvironment(command, ProgramEnvironment(session_, {}, decorations),
                                       ErrorsPath());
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
  const Decorations* decorations = &Cairo;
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
  ASSERT_NO_FATAL_FAILURE(
      Start(*c.demo, *c.place, c.ending == Ending::IgnoredInterrupt, *c.decorations));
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
    testing::Values(
        EndCase{"WestonPlainCloseBox", &Weston, &Plain, Ending::CloseBox, 0},
        EndCase{"WestonTrailCloseBox", &Weston, &Trail, Ending::CloseBox, 0},
        EndCase{"WestonPlainTerminate", &Weston, &Plain, Ending::Signal, SIGTERM},
        EndCase{"WestonTrailInterrupt", &Weston, &Trail, Ending::Signal, SIGINT},
        EndCase{"WestonPlainInterruptIgnored", &Weston, &Plain, Ending::IgnoredInterrupt, 0},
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
        EndCase{"MutterPlainKilled", &Mutter, &Plain, Ending::KillCompositor, 0},
        // What a Debian 13 desktop decorates with by default.
        EndCase{"WestonGtkPlainTerminate", &Weston, &Plain, Ending::Signal, SIGTERM, &Gtk},
        EndCase{"WestonGtkTrailKilled", &Weston, &Trail, Ending::KillCompositor, 0, &Gtk},
        EndCase{"MutterGtkTrailTerminate", &Mutter, &Trail, Ending::Signal, SIGTERM, &Gtk},
        EndCase{"MutterGtkPlainKilled", &Mutter, &Plain, Ending::KillCompositor, 0, &Gtk}),
    CaseName());

struct StartUpCase {
  const char* name;
  std::vector<std::string> environment;  // changes to the environment for a headless weston
  const char* reason;                    // what the one line must say
  friend void PrintTo(const StartUpCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandStartUp : public testing::TestWithParam<StartUpCase> {};

class WaylandWithoutSeat : public testing::TestWithParam<const Decorations*> {};

// No input seat is no reason to fail: the window needs none to show, and a terminal's SIGTERM
// still ends it with status 0 and nothing on stderr, whichever plugin decorates it.
TEST_P(WaylandWithoutSeat, RunsAndEndsQuietly) {
  const std::string missing = DecorationsMissing(*GetParam());
  if (!missing.empty()) GTEST_SKIP() << missing;
  WaylandSession session;
  std::string error;
  ASSERT_TRUE(StartWeston(session, false, error)) << error;
  const pid_t pid = StartCommandWithEnvironment(
      {ZIRKULON_PLAIN}, ProgramEnvironment(session, {}, *GetParam()), ErrorsPath());
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(1s);
  SignalProcess(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  EXPECT_EQ(ReadAll(ErrorsPath()), "");
  fs::remove(ErrorsPath());
  StopWeston(session);
}

// The row's name: the plugin's.
std::string DecorationsName(const testing::TestParamInfo<const Decorations*>& info) {
  return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Decorations, WaylandWithoutSeat, testing::Values(&Cairo, &Gtk),
                         DecorationsName);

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

// weston's log with the protocol dump of every client, read through a FIFO as weston writes it.
struct ProtocolDump {
  std::string path;
  int fd = -1;
  std::string pending;  // read, not yet a whole line
};

// Makes the FIFO and opens its end for reading, so that weston's opening it for writing at its
// start never waits; false where it cannot.
bool OpenDump(ProtocolDump& dump) {
  dump.path =
      (fs::temp_directory_path() / ("zirkulon-weston-dump-" + std::to_string(getpid()))).string();
  fs::remove(dump.path);
  if (mkfifo(dump.path.c_str(), 0600) != 0) return false;
  dump.fd = open(dump.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Room for all weston writes while the test is not reading (its start, a demo's start).
  if (dump.fd >= 0) fcntl(dump.fd, F_SETPIPE_SZ, 1 << 20);
  return dump.fd >= 0;
}

void CloseDump(ProtocolDump& dump) {
  if (dump.fd >= 0) close(dump.fd);
  dump.fd = -1;
  if (!dump.path.empty()) fs::remove(dump.path);
}

// Whether the line holds the parts of `pattern` (split at each '*') in order.
bool Matches(const std::string& line, const std::string& pattern) {
  std::size_t at = 0, from = 0;
  while (true) {
    const std::size_t star = pattern.find('*', from);
    const std::string part = pattern.substr(from, star == std::string::npos ? star : star - from);
    at = line.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
    if (star == std::string::npos) return true;
    from = star + 1;
  }
}

// Reads the dump until the `count`th line that matches `pattern` (none: until nothing more is
// there now), for `limit` at most; whether it came.
bool ReadDumpUntil(ProtocolDump& dump, const std::string& pattern, int count,
                   std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  int seen = 0;
  char block[65536];
  while (true) {
    for (std::size_t end; (end = dump.pending.find('\n')) != std::string::npos;) {
      const std::string line = dump.pending.substr(0, end);
      dump.pending.erase(0, end + 1);
      if (!pattern.empty() && Matches(line, pattern) && ++seen == count) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    pollfd ready{dump.fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, pattern.empty() ? 0 : int(left.count()) + 1) <= 0) {
      return pattern.empty();
    }
    const ssize_t got = read(dump.fd, block, sizeof block);
    if (got <= 0) return pattern.empty() || got < 0;  // weston has closed its end
    dump.pending.append(block, std::size_t(got));
  }
}

// When weston goes in the program's start-up.
struct LossCase {
  const char* name;
  const Decorations* decorations;
  // The kill waits for the `count`th line of weston's protocol dump after the program's start
  // that matches this ('*' for anything); none: for each delay from 2 to 14 ms after the start.
  const char* pattern;
  int count;
  friend void PrintTo(const LossCase& row, std::ostream* out) { *out << row.name; }
};

class WaylandLostInStartUp : public testing::TestWithParam<LossCase> {};

// A headless weston, the program, and weston killed when the row says: whenever that is (before
// the program connects, while it reads the globals, while libdecor and its plugin start, before
// and after the first configure), status 1 and one line of ours, never a signal.
void LoseWestonInStartUp(const Demo& demo, const LossCase& c, std::chrono::milliseconds delay) {
  const std::string moment = c.pattern ? "line " + std::to_string(c.count) + " with " + c.pattern
                                       : std::to_string(delay.count()) + " ms after its start";
  ProtocolDump dump;
  ASSERT_TRUE(OpenDump(dump)) << "cannot make a FIFO for weston's log: " << std::strerror(errno);
  WaylandSession session;
  CompositorSetup setup;
  setup.with_seat = false;
  setup.protocol_log = dump.path;
  std::string error;
  const bool started = StartCompositor(session, setup, error);
  // Once weston's shell client has its own interface, every registry a client asks for after
  // that is the program's.
  const bool shell_ready =
      started && ReadDumpUntil(dump, "rq wl_registry@*.bind(*\"weston_desktop_shell\"", 1, 20s);
  if (!started || !shell_ready) {
    CloseDump(dump);
    StopCompositor(session);
    FAIL() << (started ? "weston's shell never bound weston_desktop_shell" : error);
  }
  ReadDumpUntil(dump, "", 0, 0ms);
  const pid_t pid = StartCommandWithEnvironment(
      {demo.path}, ProgramEnvironment(session, {}, *c.decorations), ErrorsPath());
  bool came = true;
  if (c.pattern) {
    came = ReadDumpUntil(dump, c.pattern, c.count, 20s);
  } else {
    std::this_thread::sleep_for(delay);  // the moment is the point here
  }
  SignalProcess(session.server, SIGKILL);
  WaitForExit(session.server, 5s);
  session.server = -1;
  const int status = WaitForExit(pid, 20s);
  const std::string errors = ReadAll(ErrorsPath());
  CloseDump(dump);
  StopCompositor(session);
  fs::remove(ErrorsPath());
  EXPECT_TRUE(came) << "weston's dump never held " << moment;
  EXPECT_EQ(status, 1) << demo.path << " killed at " << moment
                       << " (-1: a signal or a hang): " << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1)
      << demo.path << " killed at " << moment << ": " << errors;
  const std::string name = std::string(demo.program->name) + ": ";
  const bool ours = errors.rfind(name + "cannot open the display: ", 0) == 0 ||
                    errors.rfind(name + "cannot open the window: ", 0) == 0 ||
                    errors.rfind(name + "lost the display: ", 0) == 0;
  EXPECT_TRUE(ours && errors.find("Wayland") != std::string::npos)
      << demo.path << " killed at " << moment << ": " << errors;
}

TEST_P(WaylandLostInStartUp, EndsWithOneLine) {
  const LossCase& c = GetParam();
  const std::string missing = DecorationsMissing(*c.decorations);
  if (!missing.empty()) GTEST_SKIP() << missing;
  for (const Demo* demo : {&Plain, &Trail}) {
    if (c.pattern) {
      ASSERT_NO_FATAL_FAILURE(LoseWestonInStartUp(*demo, c, 0ms));
      continue;
    }
    for (auto delay = 2ms; delay <= 14ms; delay += 1ms) {
      ASSERT_NO_FATAL_FAILURE(LoseWestonInStartUp(*demo, c, delay));
    }
  }
}

// The registries are, in order, the program's connection's, libdecor's and its plugin's (the
// GTK one's toolkit connects on its own as well).
constexpr const char* Registry = "rq wl_display@1.get_registry";
constexpr const char* Configure = "ev xdg_surface@*.configure(";
constexpr const char* Buffer = "rq wl_surface@*.attach(wl_buffer@";

INSTANTIATE_TEST_SUITE_P(Weston, WaylandLostInStartUp,
                         testing::Values(LossCase{"CairoSoonAfterTheStart", &Cairo, nullptr, 0},
                                         LossCase{"CairoOnConnection", &Cairo, Registry, 1},
                                         LossCase{"CairoOnLibdecorsRegistry", &Cairo, Registry, 2},
                                         LossCase{"CairoOnPluginsRegistry", &Cairo, Registry, 3},
                                         LossCase{"CairoOnFirstConfigure", &Cairo, Configure, 1},
                                         LossCase{"CairoOnFirstBuffer", &Cairo, Buffer, 1},
                                         LossCase{"GtkSoonAfterTheStart", &Gtk, nullptr, 0},
                                         LossCase{"GtkOnConnection", &Gtk, Registry, 1},
                                         LossCase{"GtkOnLibdecorsRegistry", &Gtk, Registry, 2},
                                         LossCase{"GtkOnPluginsRegistry", &Gtk, Registry, 3},
                                         LossCase{"GtkOnFirstConfigure", &Gtk, Configure, 1},
                                         LossCase{"GtkOnFirstBuffer", &Gtk, Buffer, 1}),
                         CaseName());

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
