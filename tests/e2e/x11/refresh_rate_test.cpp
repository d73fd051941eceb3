// The demos on desktops of known refresh rates (Xorg's dummy video driver): the rate they step
// at is the refresh rate of the monitor their window is on, after a move to another monitor and
// after a mode change too. Bounds are generous: exact figures come from bench/refresh.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <thread>

#include "programs/demos.h"
#include "tests/e2e/x11/xorg_dummy.h"
#include "tests/support/case_names.h"
#include "tests/support/frame_catalogue.h"
#include "tests/support/step_rate.h"

namespace {

constexpr double kMeasureSeconds = 3;
// Load can only slow a run down, so the upper bound is tight and the lower one generous; both
// still keep 144 Hz from passing as 85 or 60 and 30 Hz from passing as 60.
constexpr double kAtMost = 1.02, kAtLeast = 0.8;

// What happens once the window shows: nothing, a move to the second monitor, a change of the
// first monitor's mode, or a change to its other mode and, after a while, back.
enum class Change { None, MoveToSecondHead, SetFirstHeadMode, FirstHeadModeThereAndBack };

struct RateCase {
  const char* name;
  const char* program;
  const char* title;
  std::vector<DummyHead> heads;
  Change change;
  long expected_millihertz;  // of the window's monitor when the count runs
  WindowManager manager = WindowManager::NoManager;
  friend void PrintTo(const RateCase& row, std::ostream* out) { *out << row.name; }
};

class RefreshRate : public testing::TestWithParam<RateCase> {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    StopXSession(session_);
  }
  XSession session_;
  pid_t pid_ = -1;
};

TEST_P(RefreshRate, StepsAtTheWindowsMonitorRate) {
  const RateCase& c = GetParam();
  std::string error;
  const XorgStart started = StartXorgDummy(session_, c.heads, error);
  // As root (as CI runs) an Xorg that is installed must start; an ordinary user's may be barred.
  if (started == XorgStart::NotInstalled || (started == XorgStart::Failed && geteuid() != 0)) {
    GTEST_SKIP() << "Xorg with the dummy video driver cannot run here: " << error;
  }
  ASSERT_EQ(started, XorgStart::Started) << error;
  if (c.manager != WindowManager::NoManager) {
    ASSERT_TRUE(StartWindowManagerOn(session_, c.manager, error)) << error;
  }
  pid_ = StartProgram(c.program, session_.display, "/dev/null");
  const Window window = FindWindowByTitle(session_.x, c.title, 20s);
  ASSERT_NE(window, 0u) << "no window titled " << c.title;
  if (c.change == Change::MoveToSecondHead) MoveWindow(session_.x, window, 1280 + 200, 100);
  if (c.change == Change::SetFirstHeadMode) {
    ASSERT_TRUE(SetDummyHeadRate(session_, 0, c.expected_millihertz));
  }
  if (c.change == Change::FirstHeadModeThereAndBack) {
    ASSERT_TRUE(SetDummyHeadRate(session_, 0, c.heads[0].other_millihertz[0]));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(SetDummyHeadRate(session_, 0, c.expected_millihertz));
  }
  std::this_thread::sleep_for(500ms);
  const DemoProgram& demo = std::string(c.title) == "Zirkulon" ? PlainDemo : TrailDemo;
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  const StepRate rate = MeasureStepRate(session_.x, window, frames, kMeasureSeconds);
  const double hz = DummyModeHz(c.expected_millihertz);
  EXPECT_EQ(rate.unmatched, 0) << "screenshots that are no frame of the demo";
  EXPECT_LE(rate.steps_per_second, kAtMost * hz) << "monitor at " << hz << " Hz";
  EXPECT_GE(rate.steps_per_second, kAtLeast * hz) << "monitor at " << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    XorgDummy, RefreshRate,
    testing::Values(
        RateCase{"Plain144", ZIRKULON_PLAIN, "Zirkulon", {{144000}}, Change::None, 144000},
        RateCase{"Trail30", ZIRKULON_TRAIL, "Zirkulon Trail", {{30000}}, Change::None, 30000},
        RateCase{"PlainMovedFrom60To144",
                 ZIRKULON_PLAIN,
                 "Zirkulon",
                 {{60000}, {144000}},
                 Change::MoveToSecondHead,
                 144000},
        RateCase{"TrailMovedFrom144To30",
                 ZIRKULON_TRAIL,
                 "Zirkulon Trail",
                 {{144000}, {30000}},
                 Change::MoveToSecondHead,
                 30000},
        RateCase{"PlainModeChangedFrom144To75",
                 ZIRKULON_PLAIN,
                 "Zirkulon",
                 {{144000, {75000}}},
                 Change::SetFirstHeadMode,
                 75000},
        // A window manager places the window, which must not end the watch for mode changes.
        RateCase{"TrailModeChangedTo75AndBackTo30UnderOpenbox",
                 ZIRKULON_TRAIL,
                 "Zirkulon Trail",
                 {{30000, {75000}}},
                 Change::FirstHeadModeThereAndBack,
                 30000,
                 WindowManager::Openbox}),
    CaseName());

}  // namespace
