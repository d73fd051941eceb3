// Measures a demo program on native Wayland beside weston's own client weston-simple-shm on the
// same compositor, and beside the same program on X11: resident memory 2 s after the spawn,
// time from the spawn until the output first shows the client's window, and CPU use over the
// following seconds. Medians of RUNS, each on a fresh compositor.
// Usage: wayland_footprint_probe RUNS PROGRAM [weston|sway ...]
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "tests/wayland_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto MemoryAt = 2s;
constexpr auto CpuOver = 5s;
// Goals: against the X11 path, against weston-simple-shm, its first frame, a share of a core.
constexpr double MostRssToX11 = 1.5, MostRssToSimpleShm = 8, MostFirstFrame = 1.5;
constexpr double MostCpuShare = 0.03;

struct Figures {
  double first_frame_ms = -1, cpu = 0;
  long resident_kib = -1;
};

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Resident memory of the program on a private Xvfb, 2 s after the spawn.
long X11ResidentKiB(const std::string& program) {
  XSession session;
  std::string error;
  if (!StartXSession(session, false, error)) return -1;
  const pid_t pid = StartProgram(program, session.display, "/dev/null");
  std::this_thread::sleep_for(MemoryAt);
  const long kib = ResidentKiB(pid);
  SignalProcess(pid, SIGTERM);
  WaitForExit(pid, 5s);
  StopXSession(session);
  return kib;
}

// One client on a fresh compositor: until its window shows, its memory, then its CPU use.
Figures Once(Compositor compositor, const std::string& program, bool measure_cpu) {
  WaylandSession session;
  CompositorSetup setup;
  setup.compositor = compositor;
  std::string error;
  Figures figures;
  if (!StartCompositor(session, setup, error)) {
    std::fprintf(stderr, "wayland_footprint_probe: %s\n", error.c_str());
    return figures;
  }
  MovePointer(session, PointerRest(session));
  const std::vector<Pixel> before = OutputScreenshot(session);
  const auto start = Clock::now();
  const pid_t pid = StartOnWayland(session, program, "/dev/null");
  while (Clock::now() - start < 10s) {
    if (OutputScreenshot(session) != before) {
      figures.first_frame_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  std::this_thread::sleep_until(start + MemoryAt);
  figures.resident_kib = ResidentKiB(pid);
  if (measure_cpu) {
    const double cpu_before = CpuSeconds(pid);
    std::this_thread::sleep_for(CpuOver);
    figures.cpu = (CpuSeconds(pid) - cpu_before) / Seconds(CpuOver);
  }
  SignalProcess(pid, program == "weston-simple-shm" ? SIGINT : SIGTERM);
  WaitForExit(pid, 5s);
  StopCompositor(session);
  return figures;
}

Figures Medians(int runs, Compositor compositor, const std::string& program, bool cpu) {
  std::vector<double> ms, kib, share;
  for (int i = 0; i < runs; ++i) {
    const Figures f = Once(compositor, program, cpu);
    ms.push_back(f.first_frame_ms);
    kib.push_back(static_cast<double>(f.resident_kib));
    share.push_back(f.cpu);
  }
  return {Median(ms), Median(share), static_cast<long>(Median(kib))};
}

const char* Verdict(double value, double goal) { return value <= goal ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wayland_footprint_probe RUNS PROGRAM [weston|sway ...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::string program = argv[2];
  std::vector<Compositor> compositors;
  for (int i = 3; i < argc; ++i) {
    compositors.push_back(std::strcmp(argv[i], "sway") == 0 ? Compositor::Sway
                                                            : Compositor::Weston);
  }
  if (compositors.empty()) compositors = {Compositor::Weston, Compositor::Sway};
  std::vector<double> x11;
  for (int i = 0; i < runs; ++i) x11.push_back(static_cast<double>(X11ResidentKiB(program)));
  const double x11_kib = Median(x11);
  const std::string name = program.substr(program.rfind('/') + 1);
  bool met = true;
  for (const Compositor compositor : compositors) {
    if (!CompositorMissing(compositor).empty()) {
      std::printf("%s on %s: skipped, %s\n", name.c_str(), CompositorName(compositor),
                  CompositorMissing(compositor).c_str());
      continue;
    }
    const Figures shm = Medians(runs, compositor, "weston-simple-shm", false);
    const Figures demo = Medians(runs, compositor, program, true);
    const double to_x11 = demo.resident_kib / x11_kib;
    std::printf("%s on %s: resident %.1f MB, on X11 %.1f MB: %.2f x (goal <= %.1f, %s); ",
                name.c_str(), CompositorName(compositor), demo.resident_kib / 1024.0,
                x11_kib / 1024.0, to_x11, MostRssToX11, Verdict(to_x11, MostRssToX11));
    // NOTE: weston-simple-shm 10 gives up on a compositor that keeps both its buffers (sway).
    if (shm.resident_kib > 0 && shm.first_frame_ms > 0) {
      const double to_shm = static_cast<double>(demo.resident_kib) / shm.resident_kib;
      const double first = demo.first_frame_ms / shm.first_frame_ms;
      std::printf(
          "weston-simple-shm %.1f MB: %.2f x (goal <= %.0f, %s); first frame %.0f ms, "
          "weston-simple-shm's %.0f ms: %.2f x (goal <= %.1f, %s); ",
          shm.resident_kib / 1024.0, to_shm, MostRssToSimpleShm,
          Verdict(to_shm, MostRssToSimpleShm), demo.first_frame_ms, shm.first_frame_ms, first,
          MostFirstFrame, Verdict(first, MostFirstFrame));
      met = met && to_shm <= MostRssToSimpleShm && first <= MostFirstFrame;
    } else {
      std::printf("weston-simple-shm does not run here; first frame %.0f ms; ",
                  demo.first_frame_ms);
    }
    std::printf("CPU %.2f %% of a core (goal <= %.0f %%, %s)\n", 100 * demo.cpu, 100 * MostCpuShare,
                Verdict(demo.cpu, MostCpuShare));
    met = met && to_x11 <= MostRssToX11 && demo.cpu <= MostCpuShare && demo.first_frame_ms > 0;
  }
  return met ? 0 : 1;
}
