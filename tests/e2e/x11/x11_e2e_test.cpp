// End-to-end tests of both programs on a real X server (Xvfb), with and without a window
// manager: the window as the user gets it, screenshots that are exact frames, every way of
// ending the program, a failed X request it carries on after, and losing the X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x11/x11_demo.h"
#include "tests/support/case_names.h"

namespace {

namespace fs = std::filesystem;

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

  // The desktop entry's name, as menus and docks match windows to entries, and whose it is.
  const std::string name = c.demo->program->name;
  EXPECT_EQ(WindowClass(x, window_), name + "/" + name);
  EXPECT_EQ(LongProperty(x, window_, "_NET_WM_PID"), (std::vector<long>{pid_}));
  // The close box's request, and the manager's ping: a manager pings only a window that lists
  // it, and tells the user of one that stopped answering.
  EXPECT_EQ(AtomNames(x, window_, "WM_PROTOCOLS"),
            (std::vector<std::string>{"WM_DELETE_WINDOW", "_NET_WM_PING"}));

  // Motif hints: move and close only; border, title and menu, no minimise or maximise box.
  EXPECT_EQ(LongProperty(x, window_, "_MOTIF_WM_HINTS"),
            (std::vector<long>{0x3, (1 << 2) | (1 << 5), (1 << 1) | (1 << 3) | (1 << 4), 0, 0}));

  // Shown and activated: with no one else about, the window has the focus.
  EXPECT_TRUE(WaitUntil([&] { return HasFocus(x, window_); }, StateDeadline))
      << "the window has no focus";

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
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());  // past the black screen shown before frame 0
  ExpectExactMovingFrames(8);
}

TEST_F(DemoOnX, TrailScreenshotsAreExactFramesAfterItsFirstSeconds) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail, true));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectExactMovingFrames(8);
}

// The window is moved, covered by another and uncovered: the animation goes on, trail intact.
TEST_F(DemoOnX, TrailSurvivesMovingAndCovering) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail, true));
  Display* x = session_.x;
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  MoveWindow(x, window_, 300, 200);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return RootPosition(x, TopLevelOf(x, window_)) != Point{0, 0};
      },
      StateDeadline))
      << "the window manager did not move the window";

  const Point client = RootPosition(x, window_);
  const Window cover = Cover(x, client.x, client.y, 640, 480);
  EXPECT_TRUE(WaitUntil([&] { return FrameShown() == -1; }, StateDeadline))
      << "the cover did not cover the window";
  DestroyWindow(x, cover);
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectExactMovingFrames(6);
}

// A desktop at some DPI: RESOURCE_MANAGER's Xft.dpi set before the program starts, as GNOME,
// KDE, Xfce and xrdb set it.
struct ScaleCase {
  const char* name;
  const char* resources;  // RESOURCE_MANAGER's text; null: none
  const char* screen;     // WIDTHxHEIGHTxDEPTH
  int scale;              // each screen pixel shown as a block this many pixels a side
  bool window_manager = false;
  bool shared_memory = true;
  friend void PrintTo(const ScaleCase& row, std::ostream* out) { *out << row.name; }
};

class DemoScaled : public DemoOnX, public testing::WithParamInterface<ScaleCase> {};

TEST_P(DemoScaled, ShowsEachScreenPixelAsAWholeBlock) {
  const ScaleCase& c = GetParam();
  XSessionSetup setup;
  setup.screens = {c.screen};
  if (c.window_manager) setup.manager = WindowManager::Openbox;
  if (!c.shared_memory) setup.server_options = {"-extension", "MIT-SHM"};
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  SetResources(session_.x, c.resources);
  ASSERT_NO_FATAL_FAILURE(StartDemo(Plain));
  Display* x = session_.x;

  // NOTE: under a window manager the frame, which may leave the window too large for the
  // monitor, is known only once the manager has framed it; the size waited for is the last.
  const Size size{640 * c.scale, 480 * c.scale};
  ASSERT_TRUE(WaitUntil([&] { return WindowSize(x, window_) == size; }, StateDeadline))
      << "the window is " << WindowSize(x, window_).width << " x " << WindowSize(x, window_).height;
  const SizeHints hints = NormalSizeHints(x, window_);
  EXPECT_EQ(hints.minimum, size);
  EXPECT_EQ(hints.maximum, size);
  scale_ = c.scale;
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectExactMovingFrames(6);
}

constexpr const char* Dpi96 = "Xft.dpi:\t96\n";
constexpr const char* Dpi192 = "Xft.dpi:\t192\n";
constexpr const char* Dpi288 = "Xft.dpi:\t288\n";
constexpr const char* Big = "2560x1600x24";

INSTANTIATE_TEST_SUITE_P(
    X11, DemoScaled,
    testing::Values(
        ScaleCase{"NoResources", nullptr, Big, 1}, ScaleCase{"Dpi96", Dpi96, Big, 1},
        ScaleCase{"Dpi144", "Xft.dpi:\t144\n", Big, 1},
        ScaleCase{"Dpi191", "Xft.dpi:\t191\n", Big, 1}, ScaleCase{"Dpi192", Dpi192, Big, 2},
        ScaleCase{"Dpi288", Dpi288, Big, 3},
        ScaleCase{"Dpi192AmongOtherResources",
                  "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.rgba:\trgb\n", Big, 2},
        ScaleCase{"Dpi200WithAFraction", "Xft.dpi: 200.5\n", Big, 2},
        ScaleCase{"DpiUnparsable", "Xft.dpi:\thigh\n", Big, 1},
        ScaleCase{"DpiOfAnotherResource", "XTerm*dpi:\t192\n", Big, 1},
        // 3 x does not fit 1280 x 1024; 2 x does, with no frame.
        ScaleCase{"Dpi288OnASmallerMonitor", Dpi288, "1280x1024x24", 2},
        ScaleCase{"Dpi192OnASmallMonitor", Dpi192, "1024x768x24", 1},
        ScaleCase{"Dpi192WithWindowManager", Dpi192, Big, 2, true},
        // 2 x fits 1280 x 1024 only without a frame.
        ScaleCase{"Dpi288OnASmallerMonitorWithWindowManager", Dpi288, "1280x1024x24", 1, true},
        ScaleCase{"Dpi192WithoutSharedMemory", Dpi192, Big, 2, false, false},
        ScaleCase{"Dpi192At16Bit", Dpi192, "2560x1600x16", 2},
        ScaleCase{"Dpi288At30Bit", Dpi288, "2560x1600x30", 3}),
    CaseName());

// The desktop changes its DPI while the program runs (xrdb, a settings daemon): the window
// takes the new scale, and shows the whole picture at it.
struct ScaleChangeCase {
  const char* name;
  const Demo* demo;
  const char* before;  // RESOURCE_MANAGER's text; null: none
  const char* after;
  int scale_before, scale_after;
  bool window_manager = false;
  friend void PrintTo(const ScaleChangeCase& row, std::ostream* out) { *out << row.name; }
};

class DemoRescaled : public DemoOnX, public testing::WithParamInterface<ScaleChangeCase> {
 protected:
  void ExpectShownAt(int scale) {
    Display* x = session_.x;
    const Size size{640 * scale, 480 * scale};
    ASSERT_TRUE(WaitUntil([&] { return WindowSize(x, window_) == size; }, StateDeadline))
        << "the window is " << WindowSize(x, window_).width << " x "
        << WindowSize(x, window_).height << ", not at a scale of " << scale;
    const SizeHints hints = NormalSizeHints(x, window_);
    EXPECT_EQ(hints.minimum, size);
    EXPECT_EQ(hints.maximum, size);
    scale_ = scale;
    ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
    ExpectExactMovingFrames(4);
  }
};

TEST_P(DemoRescaled, FollowsTheDesktopsNewDpi) {
  const ScaleChangeCase& c = GetParam();
  XSessionSetup setup;
  setup.screens = {Big};
  if (c.window_manager) setup.manager = WindowManager::Openbox;
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  SetResources(session_.x, c.before);
  ASSERT_NO_FATAL_FAILURE(StartDemo(*c.demo));
  ASSERT_NO_FATAL_FAILURE(ExpectShownAt(c.scale_before));
  SetResources(session_.x, c.after);
  ASSERT_NO_FATAL_FAILURE(ExpectShownAt(c.scale_after));
  EXPECT_TRUE(StillRunning(pid_));
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    X11, DemoRescaled,
    testing::Values(ScaleChangeCase{"PlainSetTo192", &Plain, nullptr, Dpi192, 1, 2},
                    ScaleChangeCase{"TrailSetTo192", &Trail, Dpi96, Dpi192, 1, 2},
                    ScaleChangeCase{"TrailBackTo96", &Trail, Dpi192, Dpi96, 2, 1},
                    ScaleChangeCase{"Plain192To288", &Plain, Dpi192, Dpi288, 2, 3},
                    ScaleChangeCase{"PlainResourcesDeleted", &Plain, Dpi192, nullptr, 2, 1},
                    ScaleChangeCase{"TrailSetTo192WithWindowManager", &Trail, Dpi96, Dpi192, 1, 2,
                                    true}),
    CaseName());

struct EndCase {
  const char* name;
  const Demo* demo;
  bool window_manager;
  int signal;  // sent from a terminal; 0 for the close box's WM_DELETE_WINDOW instead
  // Where set, the program starts with SIGINT ignored, as a shell starts a background job, and
  // an interrupt sent first must leave it running.
  bool interrupt_ignored = false;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }
};

// A launcher that ignores SIGINT in the program it runs (the path, appended, is $0).
const std::vector<std::string> IgnoringInterrupt = {"sh", "-c", "trap '' INT; exec \"$0\""};

class DemoEnd : public DemoOnX, public testing::WithParamInterface<EndCase> {};

// NOTE: the bound is a guard against a hang, not a timing check; close latency is measured by
// bench/pacing.sh.
TEST_P(DemoEnd, ExitsZeroQuietly) {
  const EndCase& c = GetParam();
  XSessionSetup setup;
  if (c.window_manager) setup.manager = WindowManager::Openbox;
  ASSERT_NO_FATAL_FAILURE(Start(
      *c.demo, setup, 0, c.interrupt_ignored ? IgnoringInterrupt : std::vector<std::string>{}));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());  // running its loop
  if (c.interrupt_ignored) {
    SignalProcess(pid_, SIGINT);
    // Frames go on being shown after the signal reached it: it did not end on it.
    EXPECT_TRUE(WaitForFramesToPass(30)) << "no frames after the ignored SIGINT: " << Errors();
    ASSERT_TRUE(StillRunning(pid_)) << "ended on an ignored SIGINT";
  }
  if (c.signal == 0)
    SendCloseRequest(session_.x, window_);
  else
    SignalProcess(pid_, c.signal);
  const int status = WaitForExit(pid_, StateDeadline);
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
                    EndCase{"TrailInterrupt", &Trail, true, SIGINT},
                    EndCase{"PlainTerminateWithInterruptIgnored", &Plain, false, SIGTERM, true}),
    CaseName());

// Another client destroys the demo's window, which no request on it can then succeed on. The
// demo says so once and runs on until it is ended.
TEST_F(DemoOnX, CarriesOnAfterAFailedRequest) {
  ASSERT_NO_FATAL_FAILURE(Start(Plain, false));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  DestroyWindow(session_.x, window_);
  EXPECT_TRUE(WaitUntil([&] { return !Errors().empty(); }, StateDeadline))
      << "no failed request reported";
  std::this_thread::sleep_for(200ms);  // a handler that ends the process does so at once
  EXPECT_TRUE(StillRunning(pid_)) << Errors();
  const std::string errors = Errors();
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not one line: " << errors;
  EXPECT_EQ(errors.rfind("zirkulon: ignored a failed X request: ", 0), 0u) << errors;
  SignalProcess(pid_, SIGTERM);
  EXPECT_EQ(WaitForExit(pid_, StateDeadline), 0);
  pid_ = -1;
}

struct LostCase {
  const char* name;
  const Demo* demo;
  bool window_manager;
  const char* screen;  // WIDTHxHEIGHTxDEPTH
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const LostCase& row, std::ostream* out) { *out << row.name; }
};

class DemoLosingTheDisplay : public DemoOnX, public testing::WithParamInterface<LostCase> {};

// The X server goes away under the running demo: one line of its own, status 1, soon, and
// nothing left behind (the screen's shared memory is the one thing that could outlive it).
TEST_P(DemoLosingTheDisplay, EndsWithOneLineAndStatusOne) {
  const LostCase& c = GetParam();
  XSessionSetup setup;
  setup.screens = {c.screen};
  if (c.window_manager) setup.manager = WindowManager::Openbox;
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, setup));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  const pid_t demo = pid_;
  Disconnect(session_);
  SignalProcess(session_.xvfb, SIGKILL);
  EXPECT_EQ(WaitForExit(pid_, StateDeadline), 1);  // -1 after a hang
  pid_ = -1;
  // The server too must be gone for good before its hold on the segment is.
  EXPECT_NE(WaitForExit(session_.xvfb, StateDeadline), -1) << "the killed server never ended";
  session_.xvfb = -1;
  const std::string errors = Errors();
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not one line: " << errors;
  EXPECT_EQ(errors.rfind(std::string(c.demo->program->name) + ": lost the display: ", 0), 0u)
      << errors;
  std::vector<long> left = SharedMemoryIdsMadeBy(demo);
  std::erase_if(left, [&](long id) {
    return std::find(segments_of_an_earlier_process_.begin(), segments_of_an_earlier_process_.end(),
                     id) != segments_of_an_earlier_process_.end();
  });
  EXPECT_TRUE(left.empty()) << "shared memory left behind: " << left.size() << " segments";
}

INSTANTIATE_TEST_SUITE_P(X11, DemoLosingTheDisplay,
                         testing::Values(LostCase{"Plain", &Plain, false, "1280x1024x24"},
                                         LostCase{"TrailWithWindowManager", &Trail, true,
                                                  "1280x1024x24"},
                                         LostCase{"Plain30Bit", &Plain, false, "1024x768x30"}),
                         CaseName());

// An X authority file with one cookie for every display (FamilyWild, no display number),
// which the server takes with -auth and a client with XAUTHORITY; false if it cannot be written.
bool WriteAuthority(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const auto field = [&](const std::string& bytes) {
    out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xFF));
    out << bytes;
  };
  out.put('\xFF').put('\xFF');  // FamilyWild
  field("");
  field("");
  field("MIT-MAGIC-COOKIE-1");
  field("0123456789abcdef");
  return static_cast<bool>(out);
}

// The private X server a start-up failure is met on.
enum class StartUpServer { NoServer, Refusing, Accepting };

struct StartUpCase {
  const char* name;
  const char* display;  // {server} is the private server's display (":N")
  const char* reason;   // after "NAME: cannot open the display: "; {server} as in `display`
  StartUpServer server = StartUpServer::NoServer;
  friend void PrintTo(const StartUpCase& row, std::ostream* out) { *out << row.name; }
};

class DemoFailingToStart : public testing::TestWithParam<StartUpCase> {
 protected:
  void TearDown() override {
    StopXSession(session_);
    for (const std::string& path : {errors_, authority_, no_authority_}) fs::remove(path);
  }
  // A server that accepts only clients with the cookie (this process, not the program), or
  // every client, with one screen.
  void StartServer(StartUpServer server) {
    std::ofstream{no_authority_};
    XSessionSetup setup;
    if (server == StartUpServer::Refusing) {
      ASSERT_TRUE(WriteAuthority(authority_)) << authority_;
      setenv("XAUTHORITY", authority_.c_str(), 1);
      setup.server_options = {"-auth", authority_};
    }
    std::string error;
    ASSERT_TRUE(StartXSession(session_, setup, error)) << error;
  }
  std::string Private(const char* what) const {
    return (fs::temp_directory_path() / ("zirkulon-e2e-" + std::to_string(getpid()) + "-" + what))
        .string();
  }
  XSession session_;
  const std::string errors_ = Private("start.err"), authority_ = Private("xauthority"),
                    no_authority_ = Private("no-xauthority");
};

// Each start-up failure is one line of ours, with nothing from the X libraries around it.
TEST_P(DemoFailingToStart, SaysWhyInOneLineOfItsOwn) {
  const StartUpCase& c = GetParam();
  if (c.server != StartUpServer::NoServer) {
    ASSERT_NO_FATAL_FAILURE(StartServer(c.server));
  }
  const auto with_server = [&](std::string text) {
    if (const std::size_t at = text.find("{server}"); at != std::string::npos) {
      text.replace(at, 8, session_.display);
    }
    return text;
  };
  const std::string display = with_server(c.display), reason = with_server(c.reason);
  for (const Demo* demo : {&Plain, &Trail}) {
    const pid_t pid = StartCommandWithEnvironment(
        {demo->path}, {"DISPLAY=" + display, "XAUTHORITY=" + no_authority_, "HOME=/nonexistent"},
        errors_);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, StateDeadline), 1) << demo->path;
    std::ifstream in(errors_);
    std::string line, rest;
    std::getline(in, line);
    EXPECT_FALSE(std::getline(in, rest)) << "more than one line: " << line << " / " << rest;
    const std::string expected =
        std::string(demo->program->name) + ": cannot open the display: " + reason;
    EXPECT_EQ(line.rfind(expected, 0), 0u) << "expected: " << expected << "\nactual: " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    X11, DemoFailingToStart,
    testing::Values(
        StartUpCase{"Unreachable", ":4711", "no X server answers on :4711"},
        StartUpCase{"NotADisplayName", "nowhere", "DISPLAY=nowhere names no X display"},
        StartUpCase{"Empty", "", "no display to show a window on (DISPLAY is empty)"},
        StartUpCase{"RefusedAuthorization", "{server}",
                    "the X server on {server} refused the connection (Authorization required",
                    StartUpServer::Refusing},
        StartUpCase{"MissingScreen", "{server}.1", "the X server on {server} has no screen 1",
                    StartUpServer::Accepting}),
    CaseName());

}  // namespace
