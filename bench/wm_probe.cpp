// Measures a demo program's start-up under each window manager on a private Xvfb, as a user
// sees it: time from exec to the window showing and to its first exact frame, and where the
// frame's outer corner ends up; or, with --starting-manager, how many of STARTS starts 0.1 s
// after a fresh window manager fail. Usage: wm_probe PROGRAM [RUNS] [MANAGER...] or
// wm_probe --starting-manager PROGRAM STARTS [MANAGER...]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/demos.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/frame_catalogue.h"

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

// One start 0.1 s after a fresh window manager, as a session's start-up file does it: whether
// the program showed a frame, kept running, closed with status 0 and said nothing; if not,
// what happened in `what`.
bool StartsBesideAStartingManager(const std::string& program, const DemoProgram& demo,
                                  WindowManager manager,
                                  const std::unordered_map<std::uint64_t, int>& frames,
                                  std::string& what) {
  XSession session;
  XSessionSetup setup;
  setup.manager = manager;
  setup.wait_for_manager = false;
  std::string error;
  if (!StartXSession(session, setup, error)) return what = error, false;
  const std::string errors_path = (std::filesystem::temp_directory_path() /
                                   ("zirkulon-wm-probe-" + std::to_string(getpid()) + ".err"))
                                      .string();
  std::this_thread::sleep_for(100ms);
  const pid_t pid = StartProgram(program, session.display, errors_path);
  Window window = 0;
  WaitUntil(
      [&] {
        window = FindWindowByTitle(session.x, demo.window_title, 0ms);
        return window != 0 || !StillRunning(pid);
      },
      20s);
  const bool framed =
      window != 0 &&
      WaitUntil([&] { return frames.contains(HashScreen(Screenshot(session.x, window))); }, 20s);
  const bool running = StillRunning(pid);
  if (window != 0) SendCloseRequest(session.x, window);
  const int status = WaitForExit(pid, 10s);
  StopXSession(session);
  std::ifstream in(errors_path);
  std::ostringstream text;
  text << in.rdbuf();
  std::filesystem::remove(errors_path);
  const std::string errors = text.str();
  const bool fine = framed && running && status == 0 && errors.empty();
  if (!fine) {
    what = "status " + std::to_string(status) + (framed ? "" : ", no frame") +
           (errors.empty() ? "" : ": " + errors.substr(0, errors.find('\n')));
  }
  return fine;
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

bool Wanted(const Manager& m, int argc, char** argv, int first) {
  bool wanted = argc <= first;
  for (int i = first; i < argc; ++i) wanted |= std::strcmp(argv[i], m.name) == 0;
  return wanted;
}

// Counts the starts beside a starting manager that fail; status 1 if any did.
int CountFailedStarts(int argc, char** argv) {
  const std::string program = argv[2];
  const int starts = std::max(1, std::atoi(argv[3]));
  const DemoProgram& demo = program.ends_with("zirkulon-trail") ? TrailDemo : PlainDemo;
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  bool all_fine = true;
  for (const Manager& m : Managers) {
    if (m.manager == WindowManager::NoManager || !Wanted(m, argc, argv, 4)) continue;
    int failed = 0;
    std::string first_failure;
    for (int i = 0; i < starts; ++i) {
      std::string what;
      if (!StartsBesideAStartingManager(program, demo, m.manager, frames, what)) {
        if (failed++ == 0) first_failure = what;
      }
    }
    std::printf("%-8s %d of %d starts 0.1 s after the manager failed (goal 0)%s%s\n", m.name,
                failed, starts, failed ? "; first: " : "", first_failure.c_str());
    all_fine &= failed == 0;
  }
  return all_fine ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--starting-manager") == 0) {
    return CountFailedStarts(argc, argv);
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: wm_probe PROGRAM [RUNS] [MANAGER...]\n"
                 "       wm_probe --starting-manager PROGRAM STARTS [MANAGER...]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const DemoProgram& demo = program.ends_with("zirkulon-trail") ? TrailDemo : PlainDemo;
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  for (const Manager& m : Managers) {
    if (!Wanted(m, argc, argv, 3)) continue;
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) results.push_back(MeasureOnce(program, demo, m.manager, frames));
    Report(m.name, results);
  }
  return 0;
}
