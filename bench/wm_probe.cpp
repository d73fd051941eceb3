// Measures a demo program's start-up under each window manager on a private Xvfb, as a user
// sees it: time from exec to the window showing and to its first exact frame, and where the
// frame's outer corner ends up. Usage: wm_probe PROGRAM [RUNS] [MANAGER...]
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "programs/demos.h"
#include "tests/frame_catalogue.h"
#include "tests/x11_session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Manager {
  const char* name;
  WindowManager manager;
};

constexpr Manager Managers[] = {
    {"none", WindowManager::NoManager}, {"openbox", WindowManager::Openbox},
    {"xfwm4", WindowManager::Xfwm4},    {"fluxbox", WindowManager::Fluxbox},
    {"icewm", WindowManager::IceWm},    {"i3", WindowManager::I3}};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Run {
  double shown_ms = -1, first_frame_ms = -1;
  Point corner{-1, -1};
};

// One start of the program: polls as fast as the server answers, from exec on.
Run MeasureOnce(const std::string& program, const DemoProgram& demo, WindowManager manager,
                const std::unordered_map<std::uint64_t, int>& frames) {
  Run run;
  XSession session;
  XSessionSetup setup;
  setup.manager = manager;
  std::string error;
  if (!StartXSession(session, setup, error)) {
    std::fprintf(stderr, "wm_probe: %s\n", error.c_str());
    return run;
  }
  const auto exec = Clock::now();
  const pid_t pid = StartProgram(program, session.display, "/dev/null");
  Window window = 0;
  while (window == 0 && Clock::now() - exec < 20s) {
    window = FindWindowByTitle(session.x, demo.window_title, 0ms);
  }
  if (window != 0) {
    run.shown_ms = Milliseconds(Clock::now() - exec);
    while (Clock::now() - exec < 20s) {
      if (frames.contains(HashScreen(Screenshot(session.x, window)))) {
        run.first_frame_ms = Milliseconds(Clock::now() - exec);
        break;
      }
    }
    // The corner once the window manager has answered every request of the start-up.
    std::this_thread::sleep_for(1s);
    run.corner = OuterCorner(session.x, window);
    SendCloseRequest(session.x, window);
  }
  WaitForExit(pid, 10s);
  StopXSession(session);
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void Report(const char* name, const std::vector<Run>& runs) {
  std::vector<double> shown, first, blank;
  for (const Run& r : runs) {
    shown.push_back(r.shown_ms);
    first.push_back(r.first_frame_ms);
    blank.push_back(r.first_frame_ms - r.shown_ms);
  }
  const Run& last = runs.back();
  std::printf(
      "%-8s window shown %6.1f ms, first frame %6.1f ms, blank %6.1f ms (medians of %zu); "
      "outer corner (%d, %d)\n",
      name, Median(shown), Median(first), Median(blank), runs.size(), last.corner.x, last.corner.y);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wm_probe PROGRAM [RUNS] [MANAGER...]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const DemoProgram& demo = program.ends_with("zirkulon-trail") ? TrailDemo : PlainDemo;
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  for (const Manager& m : Managers) {
    bool wanted = argc <= 3;
    for (int i = 3; i < argc; ++i) wanted |= std::strcmp(argv[i], m.name) == 0;
    if (!wanted) continue;
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) results.push_back(MeasureOnce(program, demo, m.manager, frames));
    Report(m.name, results);
  }
  return 0;
}
