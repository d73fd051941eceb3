// Measures a demo program on native Wayland the way a user runs it, on a private weston (x11
// backend, on a private Xvfb): its steps per second beside weston's repaints in the same
// seconds (weston's timeline), its CPU use and its close latency; and, for scale, the frame
// rate weston gives its own client weston-simple-shm alone. Usage: wayland_probe PROGRAM SECONDS
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/process_stats.h"
#include "programs/demos.h"
#include "tests/e2e/wayland/wayland_session.h"
#include "tests/support/frame_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Goals: the demo steps once per repaint of the compositor, and costs little.
constexpr double RateRatioTolerance = 0.01;
constexpr double MostCpuShare = 0.03;
constexpr double MostCloseSeconds = 1;

// Frame callbacks per second that weston gives its own shared-memory client, counted from the
// client's protocol log.
double WestonFrameRate(const WaylandSession& session, double seconds) {
  const std::string log = session.runtime_dir + "/simple-shm.log";
  const pid_t client = StartCommandWithEnvironment(
      {"weston-simple-shm"}, WaylandEnvironment(session, {"WAYLAND_DEBUG=client"}), log);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  SignalProcess(client, SIGINT);
  WaitForExit(client, 5s);
  std::ifstream in(log);
  long callbacks = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("wl_callback@") != std::string::npos &&
        line.find(".done(") != std::string::npos) {
      ++callbacks;
    }
  }
  return callbacks / seconds;
}

std::optional<Point> WaitForScreenArea(const WaylandSession& session) {
  const auto give_up = Clock::now() + 20s;
  std::optional<Point> area;
  while (!(area = FindScreenArea(session, OutputScreenshot(session))) && Clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
  }
  return area;
}

// weston's repaints of its output between two times, from its timeline stream, whose times are
// CLOCK_MONOTONIC like the steady clock's.
long Repaints(const std::string& timeline, Clock::time_point from, Clock::time_point to) {
  std::ifstream in(timeline);
  long repaints = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"core_repaint_begin\"") == std::string::npos) continue;
    long long sec = 0, nsec = 0;
    if (std::sscanf(line.c_str(), "{ \"T\":[%lld, %lld]", &sec, &nsec) != 2) continue;
    const Clock::time_point when{std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)};
    if (when >= from && when < to) ++repaints;
  }
  return repaints;
}

struct Figures {
  double steps_per_second = 0, repaints_per_second = 0, cpu = 0, weston_cpu = 0;
  int unmatched = 0;
};

// Steps per second from screenshots 250 ms apart, unwrapped across the 256-frame cycle.
Figures Pace(const WaylandSession& session, pid_t pid, Point area, const DemoProgram& demo,
             double seconds) {
  const auto frames = SettledFrameIndex(demo, &demo == &TrailDemo ? 6 : 0);
  std::this_thread::sleep_for(1s);
  Figures figures;
  long steps = 0;
  int last = -1;
  Clock::time_point first_time{}, last_time{};
  const std::string timeline = session.runtime_dir + "/timeline.json";
  const pid_t recorder = StartCommandWithEnvironment(
      {"weston-debug", "--output", timeline, "timeline"}, WaylandEnvironment(session), "/dev/null");
  const double cpu_before = CpuSeconds(pid), weston_before = CpuSeconds(session.server);
  const auto start = Clock::now();
  while (Seconds(Clock::now() - start) < seconds) {
    const auto shot_time = Clock::now();
    const auto shot = ScreenAreaPixels(session, OutputScreenshot(session), area);
    const auto found = frames.find(HashScreen(shot));
    if (found == frames.end()) {
      ++figures.unmatched;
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
  const double elapsed = Seconds(Clock::now() - start);
  figures.cpu = (CpuSeconds(pid) - cpu_before) / elapsed;
  figures.weston_cpu = (CpuSeconds(session.server) - weston_before) / elapsed;
  figures.steps_per_second = steps / Seconds(last_time - first_time);
  SignalProcess(recorder, SIGTERM);
  WaitForExit(recorder, 5s);
  figures.repaints_per_second =
      Repaints(timeline, first_time, last_time) / Seconds(last_time - first_time);
  return figures;
}

int Measure(const WaylandSession& session, const std::string& program, const DemoProgram& demo,
            double seconds) {
  const double weston_rate = WestonFrameRate(session, seconds);
  MovePointer(session, PointerRest(session));
  const pid_t pid = StartOnWayland(session, program, "/dev/null");
  const std::optional<Point> area = WaitForScreenArea(session);
  if (!area) {
    std::fprintf(stderr, "wayland_probe: no screen area of %s on weston's output\n", demo.name);
    SignalProcess(pid, SIGKILL);
    WaitForExit(pid, 5s);
    return 1;
  }
  const Figures figures = Pace(session, pid, *area, demo, seconds);
  ClickAt(session, CloseBoxOf(session, *area));
  const auto close_start = Clock::now();  // the button's release is the close request
  const int status = WaitForExit(pid, 10s);
  const double close_seconds = Seconds(Clock::now() - close_start);
  const double ratio = figures.steps_per_second / figures.repaints_per_second;
  std::printf(
      "%s: %.2f steps/s, weston %.2f repaints/s: ratio %.3f (goal 1.00 +- %.2f); weston's own "
      "client alone %.2f frames/s; CPU %.2f %% of a core (goal <= %.0f %%), weston %.1f %%; "
      "close box released to exit %.3f s (goal < %.0f s), status %d; %d unmatched screenshots\n",
      demo.name, figures.steps_per_second, figures.repaints_per_second, ratio, RateRatioTolerance,
      weston_rate, 100 * figures.cpu, 100 * MostCpuShare, 100 * figures.weston_cpu, close_seconds,
      MostCloseSeconds, status, figures.unmatched);
  const bool met = std::abs(ratio - 1) <= RateRatioTolerance && figures.cpu <= MostCpuShare &&
                   close_seconds < MostCloseSeconds && status == 0 && figures.unmatched == 0;
  std::printf("%s: %s\n", demo.name, met ? "goals met" : "GOALS MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wayland_probe PROGRAM SECONDS\n");
    return 2;
  }
  const std::string program = argv[1];
  const double seconds = std::stod(argv[2]);
  const DemoProgram& demo = program.ends_with("zirkulon-trail") ? TrailDemo : PlainDemo;
  WaylandSession session;
  std::string error;
  if (!StartWeston(session, true, error, /*debug=*/true)) {
    std::fprintf(stderr, "wayland_probe: %s\n", error.c_str());
    return 1;
  }
  const int result = Measure(session, program, demo, seconds);
  StopWeston(session);
  return result;
}
