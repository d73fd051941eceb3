// The Windows programs under Wine on desktops of known refresh rates (Xorg's dummy video driver),
// in a fresh prefix with Wine's default settings: they pace at the rate of the monitor their
// window is on, as exactly as Windows gives it, and step at that rate, after a move to another
// monitor too, on both present paths and without d3d9.dll; and a window fitted again to a
// monitor of another size it moved to. Bounds on the steps are generous: exact figures come from
// bench/refresh.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "programs/demos.h"
#include "tests/e2e/wine/wine_session.h"
#include "tests/e2e/x11/xorg_dummy.h"
#include "tests/support/case_names.h"
#include "tests/support/exact_frames.h"
#include "tests/support/frame_catalogue.h"
#include "tests/support/step_rate.h"

namespace {

constexpr double kMeasureSeconds = 3;
// Load can only slow a run down, so the upper bound is tight and the lower one generous; both
// still keep 144 Hz from passing as 60, and 60 Hz from passing as 120.
constexpr double kAtMost = 1.02, kAtLeast = 0.8;
// NOTE: load can only lower a measurement, so each is held to the upper bound, and the lower
// one needs to be met by one of those in a row until StateDeadline: a loaded machine lets the
// program through at its rate at some time, a program at another rate never. (Four in a row
// once all stayed near 106 steps/s at 144 Hz with the machine 3 to 4 times over-committed.)
// How far the rate the program paces at may be from the monitor's exact one: a hundredth of a
// percent, far less than 59.94 Hz is from 60.
constexpr double kRateTolerance = 1e-4;

// Whether `paced` is the monitor's rate `hz` as Windows gives it: exactly (Wine 10's display
// configuration), or as whole hertz, as Wine 8 gives every rate (60 for 59.94 Hz).
bool IsTheMonitorsRate(double paced, double hz) {
  return std::abs(paced - hz) <= kRateTolerance * hz || paced == std::round(hz);
}

// The last rate the program said it paces at ("NAME: refresh rate: N/D Hz"), in Hz; 0 if none.
double LastReportedRate(const std::string& path) {
  std::ifstream in(path);
  double hz = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("refresh rate: ");
    unsigned numerator = 0, denominator = 0;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "refresh rate: %u/%u", &numerator, &denominator) == 2 &&
        denominator > 0) {
      hz = static_cast<double>(numerator) / denominator;
    }
  }
  return hz;
}

// The last present path the program said it shows the screen with ("NAME: present path: PATH"
// and why), as "gdi" or "direct3d"; empty if it said none.
std::string LastReportedPath(const std::string& path) {
  std::ifstream in(path);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    const std::string before = "present path: ";
    const std::size_t at = line.find(before);
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + before.size()));
    words >> last;
  }
  return last;
}

struct WineRateCase {
  const char* name;
  const char* exe;  // built for the tests: the rate is reported (ZIRKULON_WIN32_REPORT_RATE)
  const char* title;
  const char* present;                // ZIRKULON_WIN32_PRESENT, or empty: the program's own choice
  std::vector<std::string> settings;  // more environment for the program
  std::vector<DummyHead> heads;
  bool moved_to_second_head;  // once the window shows
  friend void PrintTo(const WineRateCase& row, std::ostream* out) { *out << row.name; }
};

class WineRefreshRate : public testing::TestWithParam<WineRateCase> {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    StopWineSession(session_);
    std::error_code ignored;
    std::filesystem::remove(said_, ignored);
  }
  WineSession session_;
  pid_t pid_ = -1;
  std::string said_ = (std::filesystem::temp_directory_path() /
                       ("zirkulon-wine-rate-" + std::to_string(getpid()) + ".err"))
                          .string();
};

TEST_P(WineRefreshRate, StepsAtTheWindowsMonitorRate) {
  const WineRateCase& c = GetParam();
  std::string error;
  const XorgStart started = StartXorgDummy(session_.x, c.heads, error);
  // As root (as CI runs) an Xorg that is installed must start; an ordinary user's may be barred.
  if (started == XorgStart::NotInstalled || (started == XorgStart::Failed && geteuid() != 0)) {
    GTEST_SKIP() << "Xorg with the dummy video driver cannot run here: " << error;
  }
  ASSERT_EQ(started, XorgStart::Started) << error;
  ASSERT_TRUE(StartWinePrefix(session_, ZIRKULON_WINE, error)) << error;
  std::vector<std::string> settings = c.settings;
  if (*c.present) settings.push_back(std::string("ZIRKULON_WIN32_PRESENT=") + c.present);
  settings.push_back("ZIRKULON_WIN32_REPORT_RATE=1");
  settings.push_back("ZIRKULON_WIN32_REPORT_PATH=1");
  pid_ = StartWindowsProgram(session_, c.exe, settings, said_);
  const Window window = FindWindowByTitle(session_.x.x, c.title, 60s);
  ASSERT_NE(window, 0u) << "no window titled " << c.title;
  std::this_thread::sleep_for(3s);  // past the present path's choice (150 presents)
  // NOTE: moved as Windows moves it (another program's SetWindowPos), not by an X request:
  // Wine 10 takes a window's place from X only through a window manager, and these desktops
  // have none (Wine 8 followed a bare XMoveWindow too).
  if (c.moved_to_second_head) {
    const pid_t move = StartWindowsProgram(session_, ZIRKULON_RESIZE_WINDOW_EXE, {}, "/dev/null",
                                           false, {"--move", c.title, "1480", "100"});
    ASSERT_EQ(WaitForExit(move, 20s), 0) << "the window could not be moved";
  }
  std::this_thread::sleep_for(1s);
  if (c.moved_to_second_head) {
    ASSERT_GE(RootPosition(session_.x.x, window).x, 1280) << "not on the second monitor";
  }
  const long expected = c.heads[c.moved_to_second_head ? 1 : 0].millihertz;
  const DemoProgram& demo = std::string(c.title) == "Zirkulon" ? PlainDemo : TrailDemo;
  const int first_settled = &demo == &TrailDemo ? 6 : 0;
  const auto frames = SettledFrameIndex(demo, first_settled);
  const auto lit = SettledLitFrames(demo, first_settled);
  const double hz = DummyModeHz(expected);
  const double paced = LastReportedRate(said_);
  EXPECT_TRUE(IsTheMonitorsRate(paced, hz))
      << "paced at " << paced << " Hz, the monitor at " << hz << " Hz";
  // NOTE: Wine's X11 driver shows a GDI window from a shared-memory image that GDI draws into
  // directly, and sends it to the X server without waiting until the server has read it; a
  // server held up (a loaded machine) then reads a box of it while the program draws the next
  // frames, and shows those frames torn together. The program cannot wait for that, so on GDI a
  // torn screenshot is no fault, as long as each of its pixels is that of a frame shown between
  // the exact screenshots either side; on Direct3D 9 none may be torn.
  const std::string path = LastReportedPath(said_);
  const bool tearing_allowed = path == "gdi";
  double best = 0;
  int measurements = 0;
  const auto give_up = std::chrono::steady_clock::now() + StateDeadline;
  while (best < kAtLeast * hz && std::chrono::steady_clock::now() < give_up && !HasFailure()) {
    ++measurements;
    const StepRate rate =
        MeasureStepRate(session_.x.x, window, frames, lit, first_settled, kMeasureSeconds);
    EXPECT_EQ(rate.unmatched - (tearing_allowed ? rate.torn : 0), 0)
        << "screenshots that are no frame of the demo (on " << path << ", " << rate.torn
        << " of them torn between frames shown around them)";
    EXPECT_LE(rate.steps_per_second, kAtMost * hz) << "monitor at " << hz << " Hz";
    best = std::max(best, rate.steps_per_second);
  }
  EXPECT_GE(best, kAtLeast * hz) << "the most of " << measurements << " measurements; monitor at "
                                 << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    XorgDummy, WineRefreshRate,
    testing::Values(
        WineRateCase{
            "Plain144", ZIRKULON_PLAIN_TESTABLE_EXE, "Zirkulon", "", {}, {{144000}}, false},
        WineRateCase{
            "Trail5994", ZIRKULON_TRAIL_TESTABLE_EXE, "Zirkulon Trail", "", {}, {{59940}}, false},
        WineRateCase{"PlainWithoutD3d9At144",
                     ZIRKULON_PLAIN_TESTABLE_EXE,
                     "Zirkulon",
                     "",
                     {"WINEDLLOVERRIDES=mscoree,mshtml,d3d9="},
                     {{144000}},
                     false},
        WineRateCase{"PlainGdiMovedFrom60To144",
                     ZIRKULON_PLAIN_TESTABLE_EXE,
                     "Zirkulon",
                     "gdi",
                     {},
                     {{60000}, {144000}},
                     true},
        WineRateCase{"TrailDirect3DMovedFrom144To60",
                     ZIRKULON_TRAIL_TESTABLE_EXE,
                     "Zirkulon Trail",
                     "direct3d",
                     {},
                     {{144000}, {60000}},
                     true}),
    CaseName());

// The frame the window shows in S x S blocks; -1 where it shows none.
int FrameShownInBlocks(Display* x, Window window, int scale,
                       const std::unordered_map<std::uint64_t, int>& frames) {
  const std::vector<Pixel> screen = ScreenFromBlocks(
      Screenshot(x, window, 0, 0, ScreenWidth * scale, ScreenHeight * scale), scale);
  const auto found = screen.empty() ? frames.end() : frames.find(HashScreen(screen));
  return found == frames.end() ? -1 : found->second;
}

// The window's client area, once it is `expected` or after 10 s.
Size ClientOnceItIs(const WineSession& session, Window window, Size expected) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  Size client = WindowSize(session.x.x, window);
  while (client != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(100ms);
    client = WindowSize(session.x.x, window);
  }
  return client;
}

// Whether the window shows a frame in S x S blocks, once it does or after 20 s: the first
// present comes a moment after the window shows, and the first at a new scale a moment after
// the client area has its new size.
bool ShowsAFrameInBlocks(Display* x, Window window, int scale,
                         const std::unordered_map<std::uint64_t, int>& frames) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (FrameShownInBlocks(x, window, scale, frames) == -1) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The client area after another program moved the window's outer corner to `x`, `y`, once it
// is `expected` (the re-fit comes with a present) or after 10 s.
Size ClientAfterMove(const WineSession& session, Window window, int x, int y, Size expected) {
  const pid_t move =
      StartWindowsProgram(session, ZIRKULON_RESIZE_WINDOW_EXE, {}, "/dev/null", false,
                          {"--move", "Zirkulon", std::to_string(x), std::to_string(y)});
  if (WaitForExit(move, 20s) != 0) return {};
  return ClientOnceItIs(session, window, expected);
}

// A private Xorg with the dummy driver and these monitors, and a fresh prefix at 200 % on it;
// the test is skipped where that Xorg cannot run, as the rate rows are.
void StartAt200Percent(WineSession& session, const std::vector<DummyHead>& heads) {
  std::string error;
  const XorgStart started = StartXorgDummy(session.x, heads, error);
  if (started == XorgStart::NotInstalled || (started == XorgStart::Failed && geteuid() != 0)) {
    GTEST_SKIP() << "Xorg with the dummy video driver cannot run here: " << error;
  }
  ASSERT_EQ(started, XorgStart::Started) << error;
  ASSERT_TRUE(StartWinePrefix(session, ZIRKULON_WINE, error)) << error;
  ASSERT_TRUE(SetWineLogPixels(session, 192, error)) << error;
}

// Wine gives every monitor the one DPI, so a move between monitors brings no WM_DPICHANGED:
// at 200 % on a 2560 x 1600 monitor the screen is 2 x 2 blocks, moved to a 1366 x 768 one beside
// it (where a 1280 x 960 client area does not fit) 1:1, and moved back 2 x 2 again, each time
// in exact frames.
TEST(XorgDummyWine, FitsTheWindowAgainOnAMoveToAMonitorOfAnotherSize) {
  WineSession session;
  ASSERT_NO_FATAL_FAILURE(
      StartAt200Percent(session, {{50000, {}, 2560, 1600}, {60000, {}, 1366, 768}}));
  if (IsSkipped()) return;
  const std::string said = (std::filesystem::temp_directory_path() /
                            ("zirkulon-wine-move-" + std::to_string(getpid()) + ".err"))
                               .string();
  const pid_t pid = StartWindowsProgram(session, ZIRKULON_PLAIN_EXE, {}, said);
  const Window window = FindWindowByTitle(session.x.x, "Zirkulon", 60s);
  const auto frames = SettledFrameIndex(PlainDemo, 0);
  const auto exact = [&](int scale) {
    EXPECT_TRUE(ShowsAFrameInBlocks(session.x.x, window, scale, frames))
        << "no frame in " << scale << " x " << scale << " blocks";
    ExpectExactMovingFrames([&] { return FrameShownInBlocks(session.x.x, window, scale, frames); },
                            4);
  };
  EXPECT_NE(window, 0u) << "no window";
  if (window != 0) {
    const auto expect = [](Size client, Size expected, const char* where) {
      EXPECT_EQ(client, expected) << where << ": a client area of " << client.width << " x "
                                  << client.height;
    };
    expect(ClientOnceItIs(session, window, {1280, 960}), {1280, 960}, "on 2560 x 1600 at 200 %");
    exact(2);
    expect(ClientAfterMove(session, window, 2600, 100, {640, 480}), {640, 480},
           "moved to 1366 x 768");
    exact(1);
    expect(ClientAfterMove(session, window, 100, 100, {1280, 960}), {1280, 960},
           "moved back to 2560 x 1600");
    exact(2);
  }
  SignalProcess(pid, SIGKILL);
  WaitForExit(pid, 5s);
  std::filesystem::remove(said);
  StopWineSession(session);
}

// What the program has said on stderr (Wine's line ends, \r\n, as \n), once it is `expected` or
// after `timeout`.
std::string SaidOnceItIs(const std::string& path, const std::string& expected,
                         std::chrono::seconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  std::string said;
  do {
    std::ifstream in(path);
    said.assign(std::istreambuf_iterator<char>(in), {});
    std::erase(said, '\r');
    if (said == expected) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < give_up);
  return said;
}

// Direct3D 9 tried and found cheap (the figure the measurement finds is the test's: what Wine's
// costs depends on the machine) shows the screen 1:1 on a 1366 x 768 monitor at 200 %; moved to
// a 2560 x 1600 one beside it, where the screen becomes 2 x 2 blocks that Direct3D 9 would show
// filtered, GDI takes over, saying why, and the window takes the size of scale 2.
TEST(XorgDummyWine, LeavesDirect3DForGdiWhenAMoveScalesTheScreen) {
  WineSession session;
  ASSERT_NO_FATAL_FAILURE(
      StartAt200Percent(session, {{60000, {}, 1366, 768}, {50000, {}, 2560, 1600}}));
  if (IsSkipped()) return;
  const std::string said = (std::filesystem::temp_directory_path() /
                            ("zirkulon-wine-scaled-" + std::to_string(getpid()) + ".err"))
                               .string();
  const pid_t pid =
      StartWindowsProgram(session, ZIRKULON_PLAIN_TESTABLE_EXE,
                          {"ZIRKULON_WIN32_TRY_DIRECT3D=1", "ZIRKULON_WIN32_PRESENT_COST=0",
                           "ZIRKULON_WIN32_REPORT_PATH=1"},
                          said);
  const Window window = FindWindowByTitle(session.x.x, "Zirkulon", 60s);
  const auto frames = SettledFrameIndex(PlainDemo, 0);
  const std::string measured =
      "zirkulon: present path: direct3d\n"
      "zirkulon: present path: direct3d (Direct3D 9 presents took 0.0 % of a core)\n";
  EXPECT_NE(window, 0u) << "no window";
  if (window != 0) {
    EXPECT_EQ(SaidOnceItIs(said, measured, 30s), measured);
    EXPECT_EQ(ClientOnceItIs(session, window, {640, 480}), (Size{640, 480}))
        << "on 1366 x 768 at 200 %";
    EXPECT_TRUE(ShowsAFrameInBlocks(session.x.x, window, 1, frames)) << "no frame 1:1";
    ExpectExactMovingFrames([&] { return FrameShownInBlocks(session.x.x, window, 1, frames); }, 4);
    EXPECT_EQ(ClientAfterMove(session, window, 1500, 100, {1280, 960}), (Size{1280, 960}))
        << "moved to 2560 x 1600 at 200 %";
    const std::string scaled = measured + "zirkulon: present path: gdi (a scaled screen)\n";
    EXPECT_EQ(SaidOnceItIs(said, scaled, 20s), scaled);
    // NOTE: the blocks are not asked for after the hand-over: Wine 10 goes on showing the window
    // through what Direct3D 9 left of it, filtered at the new size (Wine 8 shows GDI's exact
    // blocks); a fault of its own, left open.
  }
  SignalProcess(pid, SIGKILL);
  WaitForExit(pid, 5s);
  std::filesystem::remove(said);
  StopWineSession(session);
}

}  // namespace
