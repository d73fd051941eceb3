// Measures a demo's steps per second on desktops of known refresh rates (Xorg's dummy driver):
// one monitor at 144, 59.94 or 30 Hz, two side by side, and a mode change while it runs.
// Prints each rate beside the desktop's; goal: a ratio of 1.000 +- 0.001. A Windows program
// (PROGRAM.exe) runs under Wine in a fresh prefix with Wine's default settings, on the present
// path named (direct3d or gdi; by default its own choice).
// Usage: refresh_probe PROGRAM SECONDS [direct3d|gdi]
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "programs/demos.h"
#include "tests/e2e/x11/xorg_dummy.h"
#include "tests/support/frame_catalogue.h"
#include "tests/support/step_rate.h"
#ifdef ZIRKULON_WINE
#include "tests/e2e/wine/wine_session.h"
#endif

namespace {

constexpr double kRatioGoal = 0.001;

// What is done before a measurement: nothing, move the window to the second monitor, or
// change the first monitor's mode.
enum class Change { None, MoveToSecondHead, SetFirstHeadMode };

struct Phase {
  const char* what;
  Change change;
  long millihertz;  // the rate the window's monitor then runs at
};

struct Desktop {
  const char* name;
  std::vector<DummyHead> heads;
  std::vector<Phase> phases;
};

const std::vector<Desktop> kDesktops = {
    {"one monitor at 144 Hz", {{144000}}, {{"", Change::None, 144000}}},
    {"one monitor at 59.94 Hz", {{59940}}, {{"", Change::None, 59940}}},
    {"one monitor at 30 Hz", {{30000}}, {{"", Change::None, 30000}}},
    {"60 Hz left of 144 Hz",
     {{60000}, {144000}},
     {{"on the left", Change::None, 60000},
      {"moved to the right", Change::MoveToSecondHead, 144000}}},
    {"one monitor, 60 then 75 Hz",
     {{60000, {75000}}},
     {{"at 60", Change::None, 60000}, {"after the mode change", Change::SetFirstHeadMode, 75000}}},
};

void Apply(XSession& session, Window window, Change change, long millihertz) {
  if (change == Change::MoveToSecondHead) MoveWindow(session.x, window, 1280 + 200, 100);
  if (change == Change::SetFirstHeadMode) SetDummyHeadRate(session, 0, millihertz);
  std::this_thread::sleep_for(1s);  // settled on the new rate before the count starts
}

// Measures every phase of one desktop; false if a ratio misses the goal or a run fails.
bool Measure(const Desktop& desktop, const std::string& program, const DemoProgram& demo,
             double seconds, const std::string& present) {
#ifdef ZIRKULON_WINE
  WineSession wine;
  XSession& session = wine.x;
#else
  XSession session;
#endif
  std::string error;
  if (StartXorgDummy(session, desktop.heads, error) != XorgStart::Started) {
    std::printf("%s: %s\n", desktop.name, error.c_str());
    return false;
  }
  pid_t pid = -1;
  if (!program.ends_with(".exe")) {
    pid = StartProgram(program, session.display, "/dev/null");
  } else {
#ifdef ZIRKULON_WINE
    if (!StartWinePrefix(wine, ZIRKULON_WINE, error)) {
      std::printf("%s: %s\n", desktop.name, error.c_str());
      StopWineSession(wine);
      return false;
    }
    std::vector<std::string> settings;
    if (!present.empty()) settings.push_back("ZIRKULON_WIN32_PRESENT=" + present);
    pid = StartWindowsProgram(wine, program, settings, "/dev/null");
#endif
  }
  const Window window = FindWindowByTitle(session.x, demo.window_title, 60s);
  // Past start-up, and under Wine past the choice of present path.
  if (program.ends_with(".exe")) std::this_thread::sleep_for(2s);
  bool met = window != 0;
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  for (const Phase& phase : desktop.phases) {
    if (window == 0) break;
    Apply(session, window, phase.change, phase.millihertz);
    const StepRate rate = MeasureStepRate(session.x, window, frames, seconds);
    const double hz = DummyModeHz(phase.millihertz), ratio = rate.steps_per_second / hz;
    const bool ok = std::fabs(ratio - 1) <= kRatioGoal && rate.unmatched == 0;
    std::printf(
        "%-28s %-22s %s%s%s: %9.4f steps/s, monitor %9.4f Hz, ratio %.4f (%d/%d matched) %s\n",
        desktop.name, phase.what, demo.name, present.empty() ? "" : " ", present.c_str(),
        rate.steps_per_second, hz, ratio, rate.screenshots - rate.unmatched, rate.screenshots,
        ok ? "ok" : "MISSED");
    met = met && ok;
  }
  if (window == 0) std::printf("%s: %s showed no window\n", desktop.name, demo.name);
  SignalProcess(pid, SIGTERM);
  WaitForExit(pid, 5s);
#ifdef ZIRKULON_WINE
  StopWineSession(wine);
#else
  StopXSession(session);
#endif
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: refresh_probe PROGRAM SECONDS [direct3d|gdi]\n");
    return 2;
  }
  const std::string program = argv[1], present = argc == 4 ? argv[3] : "";
#ifndef ZIRKULON_WINE
  if (program.ends_with(".exe")) {
    std::fprintf(stderr, "refresh_probe: built without Wine, so it cannot run %s\n", argv[1]);
    return 2;
  }
#endif
  const DemoProgram& demo =
      program.ends_with("zirkulon-trail") || program.ends_with("zirkulon-trail.exe") ? TrailDemo
                                                                                     : PlainDemo;
  bool met = true;
  for (const Desktop& desktop : kDesktops)
    met = Measure(desktop, program, demo, std::stod(argv[2]), present) && met;
  std::printf("%s: %s\n", demo.name, met ? "goals met" : "GOALS MISSED");
  return met ? 0 : 1;
}
