// Measures a demo program the way a user runs it, on a private Xvfb: its animation steps per
// second (screenshots matched to frame numbers), its CPU use, its close latency, and in soak
// mode its resident memory over time. Usage: x11_probe pacing|soak PROGRAM SECONDS
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/process_stats.h"
#include "programs/demos.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/frame_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steps per second from screenshots over `seconds`: each screenshot's frame number, unwrapped
// across the 256-frame cycle (screenshots are far less than a cycle apart).
int Pacing(XSession& session, pid_t pid, Window window, const DemoProgram& demo, double seconds) {
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  std::this_thread::sleep_for(1s);
  long steps = 0;
  int last = -1, unmatched = 0;
  Clock::time_point first_time{}, last_time{};
  const double cpu_before = CpuSeconds(pid);
  const auto start = Clock::now();
  while (Seconds(Clock::now() - start) < seconds) {
    const auto shot_time = Clock::now();
    const auto found = frames.find(HashScreen(Screenshot(session.x, window)));
    if (found == frames.end()) {
      ++unmatched;
    } else {
      const int frame = found->second % DotCount;
      if (last < 0)
        first_time = shot_time;
      else
        steps += (frame - last + DotCount) % DotCount;
      last = frame;
      last_time = shot_time;
    }
    std::this_thread::sleep_for(250ms);
  }
  const double cpu = (CpuSeconds(pid) - cpu_before) / Seconds(Clock::now() - start);
  const double rate = steps / Seconds(last_time - first_time);

  const auto close_start = Clock::now();
  SendCloseRequest(session.x, window);
  const int status = WaitForExit(pid, 10s);
  const double close_seconds = Seconds(Clock::now() - close_start);

  std::printf(
      "%s: %.2f steps/s (goal 60.0 +- 0.5), CPU %.2f %% of a core (goal <= 3 %%), "
      "close in %.3f s with status %d (goal < 1 s, 0); %d unmatched screenshots\n",
      demo.name, rate, 100 * cpu, close_seconds, status, unmatched);
  const bool met = rate >= 59.5 && rate <= 60.5 && cpu <= 0.03 && close_seconds < 1 &&
                   status == 0 && unmatched == 0;
  std::printf("%s: %s\n", demo.name, met ? "goals met" : "GOALS MISSED");
  return met ? 0 : 1;
}

// Resident memory once a second; flat means no growth after the first seconds.
int Soak(XSession& session, pid_t pid, Window window, const DemoProgram& demo, double seconds) {
  long first = -1, low = 1L << 40, high = 0, last = 0;
  const auto start = Clock::now();
  while (Seconds(Clock::now() - start) < seconds) {
    std::this_thread::sleep_for(1s);
    last = ResidentKiB(pid);
    if (first < 0) first = last;
    low = std::min(low, last);
    high = std::max(high, last);
  }
  SendCloseRequest(session.x, window);
  const int status = WaitForExit(pid, 10s);
  std::printf(
      "%s: resident memory over %.0f s: first %ld KiB, min %ld, max %ld, last %ld "
      "(growth %ld KiB); exit status %d\n",
      demo.name, seconds, first, low, high, last, last - first, status);
  return status == 0 && last - first <= 64 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x11_probe pacing|soak PROGRAM SECONDS\n");
    return 2;
  }
  const std::string mode = argv[1], program = argv[2];
  const double seconds = std::stod(argv[3]);
  const DemoProgram& demo = program.ends_with("zirkulon-trail") ? TrailDemo : PlainDemo;
  XSession session;
  std::string error;
  if (!StartXSession(session, false, error)) {
    std::fprintf(stderr, "x11_probe: %s\n", error.c_str());
    return 1;
  }
  const pid_t pid = StartProgram(program, session.display, "/dev/null");
  const Window window = FindWindowByTitle(session.x, demo.window_title, 20s);
  int result = 1;
  if (window == 0) {
    std::fprintf(stderr, "x11_probe: no window titled %s\n", demo.window_title);
    SignalProcess(pid, SIGKILL);
    WaitForExit(pid, 5s);
  } else {
    result = mode == "soak" ? Soak(session, pid, window, demo, seconds)
                            : Pacing(session, pid, window, demo, seconds);
  }
  StopXSession(session);
  return result;
}
