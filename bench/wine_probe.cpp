// Measures a Windows demo program under Wine the way a user runs it, on a private Xvfb and a
// fresh Wine prefix with Wine's default settings: animation steps per second (screenshots matched
// to frame numbers) against the monitor's 60 Hz, the CPU use of the program's Wine process and,
// apart, of the prefix's Wine server, and the close latency. With openbox, as on a desktop.
// `auto` lets the program choose its present path, as a user's does; direct3d and gdi force one.
// Usage: wine_probe PROGRAM.exe SECONDS auto|direct3d|gdi [csmt-off]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/process_stats.h"
#include "programs/demos.h"
#include "tests/e2e/wine/wine_session.h"
#include "tests/support/frame_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Steps {
  long steps = 0;
  int unmatched = 0;
  double seconds = 0;  // between the first and the last matched screenshot
};

// Screenshots four times a second; frame numbers unwrapped across the 256-frame cycle.
Steps CountSteps(Display* x, Window window, const DemoProgram& demo, double seconds) {
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  Steps result;
  int last = -1;
  Clock::time_point first_time{}, last_time{};
  const auto start = Clock::now();
  while (Seconds(Clock::now() - start) < seconds) {
    const auto shot_time = Clock::now();
    const auto found = frames.find(HashScreen(Screenshot(x, window)));
    if (found == frames.end()) {
      ++result.unmatched;
    } else {
      const int frame = found->second % DotCount;
      if (last < 0)
        first_time = shot_time;
      else
        result.steps += (frame - last + DotCount) % DotCount;
      last = frame;
      last_time = shot_time;
    }
    std::this_thread::sleep_for(250ms);
  }
  result.seconds = Seconds(last_time - first_time);
  return result;
}

int Measure(WineSession& session, pid_t pid, Window window, const DemoProgram& demo,
            const std::string& path, double seconds) {
  std::this_thread::sleep_for(2s);  // past start-up and the trail's first frames
  const pid_t server = WineServerOf(session.prefix);
  const double cpu_before = CpuSeconds(pid), server_before = CpuSeconds(server);
  const auto start = Clock::now();
  const Steps steps = CountSteps(session.x.x, window, demo, seconds);
  const double elapsed = Seconds(Clock::now() - start);
  const double cpu = (CpuSeconds(pid) - cpu_before) / elapsed;
  const double server_cpu = (CpuSeconds(server) - server_before) / elapsed;
  const double rate = steps.steps / steps.seconds;
  // Xvfb's one mode, as Wine reports it.
  constexpr double MonitorHz = 60;

  const auto close_start = Clock::now();
  SendCloseRequest(session.x.x, window);
  const int status = WaitForExit(pid, 10s);
  const double close_seconds = Seconds(Clock::now() - close_start);

  std::printf(
      "%s (%s): %.2f steps/s, %.4f of the monitor's rate (goal 1.000 +- 0.01), CPU %.2f %% of a "
      "core (goal <= 3 %%%s), Wine server %.2f %%, close in %.3f s with status %d (goal < 1 s, "
      "0); %d unmatched screenshots\n",
      demo.name, path.c_str(), rate, rate / MonitorHz, 100 * cpu,
      path == "direct3d" ? ", not asked of a forced Direct3D path" : "", 100 * server_cpu,
      close_seconds, status, steps.unmatched);
  // NOTE: a forced Direct3D path draws in software here; the rule that moves the program to GDI
  // then is what keeps a user's CPU use down.
  const bool cpu_met = cpu <= 0.03 || path == "direct3d";
  const bool met = rate >= 0.99 * MonitorHz && rate <= 1.01 * MonitorHz && cpu_met && status == 0 &&
                   steps.unmatched == 0;
  std::printf("%s (%s): %s\n", demo.name, path.c_str(), met ? "goals met" : "GOALS MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: wine_probe PROGRAM.exe SECONDS auto|direct3d|gdi [csmt-off]\n");
    return 2;
  }
  const std::string program = argv[1], path = argv[3];
  const double seconds = std::stod(argv[2]);
  const bool csmt_off = argc == 5 && std::string(argv[4]) == "csmt-off";
  const DemoProgram& demo = program.ends_with("zirkulon-trail.exe") ? TrailDemo : PlainDemo;
  WineSession session;
  std::string error;
  // NOTE: with openbox, as users have a window manager: without one, Wine waits two seconds
  // for one when a managed window is destroyed.
  if (!StartWineSession(session, ZIRKULON_WINE, /*managed=*/true, /*with_window_manager=*/true,
                        error) ||
      (csmt_off && !SetWineCommandStreamThread(session, false))) {
    std::fprintf(stderr, "wine_probe: %s\n", error.c_str());
    StopWineSession(session);
    return 1;
  }
  std::vector<std::string> settings;
  if (path != "auto") settings.push_back("ZIRKULON_WIN32_PRESENT=" + path);
  const pid_t pid = StartWindowsProgram(session, program, settings, "/dev/null");
  const Window window = FindWindowByTitle(session.x.x, demo.window_title, 60s);
  int result = 1;
  if (window == 0) {
    std::fprintf(stderr, "wine_probe: no window titled %s\n", demo.window_title);
    SignalProcess(pid, SIGKILL);
    WaitForExit(pid, 5s);
  } else {
    result = Measure(session, pid, window, demo, path, seconds);
  }
  StopWineSession(session);
  return result;
}
