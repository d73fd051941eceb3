// The Windows programs under Wine on desktops of known refresh rates (Xorg's dummy video driver),
// in a fresh prefix with Wine's default settings: they step at the rate of the monitor their
// window is on, after a move to another monitor too, on both present paths. Bounds are
// generous: exact figures come from bench/refresh.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "programs/demos.h"
#include "tests/case_names.h"
#include "tests/frame_catalogue.h"
#include "tests/step_rate.h"
#include "tests/wine_session.h"
#include "tests/xorg_dummy.h"

namespace {

constexpr double kMeasureSeconds = 3;
// Load can only slow a run down, so the upper bound is tight and the lower one generous; both
// still keep 144 Hz from passing as 60, and 60 Hz from passing as 120.
constexpr double kAtMost = 1.02, kAtLeast = 0.8;

struct WineRateCase {
  const char* name;
  const char* exe;
  const char* title;
  const char* present;  // ZIRKULON_WIN32_PRESENT, or empty: the program's own choice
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
  }
  WineSession session_;
  pid_t pid_ = -1;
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
  std::vector<std::string> settings;
  if (*c.present) settings.push_back(std::string("ZIRKULON_WIN32_PRESENT=") + c.present);
  pid_ = StartWindowsProgram(session_, c.exe, settings, "/dev/null");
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
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  const StepRate rate = MeasureStepRate(session_.x.x, window, frames, kMeasureSeconds);
  const double hz = DummyModeHz(expected);
  EXPECT_EQ(rate.unmatched, 0) << "screenshots that are no frame of the demo";
  EXPECT_LE(rate.steps_per_second, kAtMost * hz) << "monitor at " << hz << " Hz";
  EXPECT_GE(rate.steps_per_second, kAtLeast * hz) << "monitor at " << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    XorgDummy, WineRefreshRate,
    testing::Values(WineRateCase{"Plain144", ZIRKULON_PLAIN_EXE, "Zirkulon", "", {{144000}}, false},
                    WineRateCase{
                        "Trail5994", ZIRKULON_TRAIL_EXE, "Zirkulon Trail", "", {{59940}}, false},
                    WineRateCase{"PlainGdiMovedFrom60To144",
                                 ZIRKULON_PLAIN_EXE,
                                 "Zirkulon",
                                 "gdi",
                                 {{60000}, {144000}},
                                 true},
                    WineRateCase{"TrailDirect3DMovedFrom144To60",
                                 ZIRKULON_TRAIL_EXE,
                                 "Zirkulon Trail",
                                 "direct3d",
                                 {{144000}, {60000}},
                                 true}),
    CaseName());

}  // namespace
