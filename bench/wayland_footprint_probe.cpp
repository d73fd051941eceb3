// Measures a demo program on native Wayland beside weston's own client weston-simple-shm on the
// same compositor, and beside the same program on X11: resident memory 2 s after the spawn,
// time from the spawn until the output first shows the client's window, and CPU use over the
// following seconds. Medians of RUNS, each on a fresh compositor. Where libdecor draws the title
// bar (weston, mutter) and a compositor that decorates was measured too (sway, KWin), also what
// libdecor costs: the libraries mapped only there, and the anonymous memory beside them.
// Usage: wayland_footprint_probe RUNS PROGRAM [weston|sway|mutter|kwin ...]
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "tests/e2e/wayland/wayland_session.h"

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
  std::map<std::string, long> libraries;  // resident KiB by mapped file, of the last run
  long anonymous_kib = 0;                 // resident KiB of no file (heap, stacks), likewise
};

// The process's resident memory by mapped file, and what maps no file, from its smaps.
void ResidentByFile(pid_t pid, Figures& figures) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string path;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Rss:", 0) == 0) {
      const long kib = std::stol(line.substr(4));
      if (path.empty()) {
        figures.anonymous_kib += kib;
      } else {
        figures.libraries[path] += kib;
      }
      continue;
    }
    // A mapping's first line: address range, permissions, offset, device, inode, path.
    if (line.find('-') < line.find(' ') && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      std::istringstream fields(line);
      std::string skip;
      path.clear();
      for (int i = 0; i < 5; ++i) fields >> skip;
      fields >> path;
      if (!path.empty() && path[0] != '/') path.clear();  // [heap], [stack], [vvar]
    }
  }
}

bool DecoratesItself(Compositor compositor) {
  return compositor == Compositor::Sway || compositor == Compositor::Kwin;
}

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
  if (program != "weston-simple-shm") ResidentByFile(pid, figures);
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
  Figures last;
  for (int i = 0; i < runs; ++i) {
    last = Once(compositor, program, cpu);
    ms.push_back(last.first_frame_ms);
    kib.push_back(static_cast<double>(last.resident_kib));
    share.push_back(last.cpu);
  }
  return {Median(ms), Median(share), static_cast<long>(Median(kib)), last.libraries,
          last.anonymous_kib};
}

// What libdecor costs where it draws: the libraries mapped there and not where the compositor
// decorates (libdecor's plugin and what it loads), the largest named, and the anonymous memory
// beside; and what libdecor itself costs where it is linked but never started.
void PrintLibdecorCost(const char* where, const Figures& with, const char* decorating,
                       const Figures& without) {
  long only = 0;
  std::vector<std::pair<long, std::string>> largest;
  for (const auto& [path, kib] : with.libraries) {
    if (without.libraries.count(path)) continue;
    only += kib;
    largest.emplace_back(kib, path.substr(path.rfind('/') + 1));
  }
  std::sort(largest.rbegin(), largest.rend());
  std::printf("  libdecor on %s: %.1f MB in %zu libraries not mapped on %s (", where, only / 1024.0,
              largest.size(), decorating);
  for (size_t i = 0; i < std::min<size_t>(largest.size(), 5); ++i) {
    std::printf("%s%s %.1f MB", i ? ", " : "", largest[i].second.c_str(),
                largest[i].first / 1024.0);
  }
  std::printf("), anonymous %.1f MB against %.1f MB there\n", with.anonymous_kib / 1024.0,
              without.anonymous_kib / 1024.0);
  long linked = 0;
  for (const auto& [path, kib] : without.libraries) {
    if (path.find("libdecor") != std::string::npos) linked += kib;
  }
  std::printf("  libdecor linked but not started on %s: %.0f KB resident\n", decorating,
              static_cast<double>(linked));
}

const char* Verdict(double value, double goal) { return value <= goal ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: wayland_footprint_probe RUNS PROGRAM [weston|sway|mutter|kwin ...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::string program = argv[2];
  std::vector<Compositor> compositors;
  for (int i = 3; i < argc; ++i) {
    const std::string name = argv[i];
    compositors.push_back(name == "sway"     ? Compositor::Sway
                          : name == "mutter" ? Compositor::Mutter
                          : name == "kwin"   ? Compositor::Kwin
                                             : Compositor::Weston);
  }
  if (compositors.empty()) compositors = {Compositor::Weston, Compositor::Sway};
  std::vector<double> x11;
  for (int i = 0; i < runs; ++i) x11.push_back(static_cast<double>(X11ResidentKiB(program)));
  const double x11_kib = Median(x11);
  const std::string name = program.substr(program.rfind('/') + 1);
  bool met = true;
  std::vector<std::pair<Compositor, Figures>> measured;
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
    measured.emplace_back(compositor, demo);
  }
  const auto decorating = std::find_if(measured.begin(), measured.end(),
                                       [](const auto& m) { return DecoratesItself(m.first); });
  for (const auto& [compositor, figures] : measured) {
    if (DecoratesItself(compositor) || decorating == measured.end()) continue;
    PrintLibdecorCost(CompositorName(compositor), figures, CompositorName(decorating->first),
                      decorating->second);
  }
  return met ? 0 : 1;
}
