// Measures what a demo costs the compositor: weston's own CPU share (x11 backend, pixman
// renderer) while one program runs on it, for two builds of the program in turn, at output
// scales 1 and 3; medians of RUNS, each on a fresh weston. The builds differ in what they tell
// the compositor (such as the opaque region), so the ratio is what that saves weston.
// Usage: wayland_compositor_probe RUNS SECONDS PROGRAM OTHER_PROGRAM
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "tests/e2e/wayland/wayland_session.h"

namespace {

// Past the start-up and the first frames, which cost weston more than the steady run.
constexpr auto Settle = 1s;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// weston's share of a core over `seconds` while `program` runs on it at `scale`; -1 if weston
// does not start.
double WestonShare(const std::string& program, int scale, double seconds) {
  WaylandSession session;
  CompositorSetup setup;
  setup.scale = scale;
  std::string error;
  if (!StartCompositor(session, setup, error)) {
    std::fprintf(stderr, "wayland_compositor_probe: %s\n", error.c_str());
    return -1;
  }
  MovePointer(session, PointerRest(session));
  const pid_t pid = StartOnWayland(session, program, "/dev/null");
  std::this_thread::sleep_for(Settle);
  const double before = CpuSeconds(session.server);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double share = (CpuSeconds(session.server) - before) / seconds;
  SignalProcess(pid, SIGTERM);
  WaitForExit(pid, 5s);
  StopCompositor(session);
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: wayland_compositor_probe RUNS SECONDS PROGRAM OTHER_PROGRAM\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const double seconds = std::max(1.0, std::atof(argv[2]));
  const std::string programs[2] = {argv[3], argv[4]};
  for (const int scale : {1, 3}) {
    std::vector<double> shares[2];
    // NOTE: the two alternate, so that a change in the machine's load meets both alike.
    for (int run = 0; run < runs; ++run) {
      for (int i = 0; i < 2; ++i) shares[i].push_back(WestonShare(programs[i], scale, seconds));
    }
    const double share = Median(shares[0]), other = Median(shares[1]);
    std::printf("weston at scale %d: %.2f %% of a core with %s, %.2f %% with %s: %.2f x\n", scale,
                100 * share, programs[0].c_str(), 100 * other, programs[1].c_str(), share / other);
  }
  return 0;
}
