// What a demo costs at a desktop's refresh rate: the CPU of the Linux X11 demo and of the same
// demo's Windows program under Wine (its process, and Wine's server apart), each alone on a
// fresh Xorg dummy desktop at that rate, over the same seconds. Goal: the Windows program's
// process <= 1.5 x the Linux demo's. Windows programs run in a fresh prefix with Wine's defaults.
// Usage: wine_cost_probe LINUX_PROGRAM WINDOWS_PROGRAM.exe MILLIHERTZ SECONDS [SETTING=value...]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "tests/e2e/wine/wine_session.h"
#include "tests/e2e/x11/xorg_dummy.h"

namespace {

// CPU seconds per second of `pid` (and of `other`, if any) over `seconds`, after a settling
// wait of three seconds.
std::pair<double, double> CpuShare(pid_t pid, pid_t other, double seconds) {
  std::this_thread::sleep_for(3s);
  const double before = CpuSeconds(pid), other_before = other > 0 ? CpuSeconds(other) : 0;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return {(CpuSeconds(pid) - before) / seconds,
          other > 0 ? (CpuSeconds(other) - other_before) / seconds : 0};
}

// The Linux demo's share of a core on a fresh dummy desktop; negative when it cannot run.
double LinuxCost(const std::string& program, long millihertz, double seconds) {
  XSession x;
  std::string error;
  if (StartXorgDummy(x, {{millihertz}}, error) != XorgStart::Started) {
    std::fprintf(stderr, "wine_cost_probe: %s\n", error.c_str());
    return -1;
  }
  const pid_t pid = StartProgram(program, x.display, "/dev/null");
  const double share = CpuShare(pid, -1, seconds).first;
  SignalProcess(pid, SIGTERM);
  WaitForExit(pid, 10s);
  StopXSession(x);
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: wine_cost_probe LINUX_PROGRAM WINDOWS_PROGRAM.exe MILLIHERTZ SECONDS "
                 "[SETTING=value...]\n");
    return 2;
  }
  const long millihertz = std::atol(argv[3]);
  const double seconds = std::atof(argv[4]);
  const std::vector<std::string> settings(argv + 5, argv + argc);
  const double linux_share = LinuxCost(argv[1], millihertz, seconds);
  WineSession session;
  std::string error;
  if (linux_share < 0 || StartXorgDummy(session.x, {{millihertz}}, error) != XorgStart::Started ||
      !StartWinePrefix(session, ZIRKULON_WINE, error)) {
    std::fprintf(stderr, "wine_cost_probe: %s\n", error.c_str());
    StopWineSession(session);
    return 1;
  }
  const pid_t pid = StartWindowsProgram(session, argv[2], settings, "/dev/null");
  const auto [share, server] = CpuShare(pid, WineServerOf(session.prefix), seconds);
  SignalProcess(pid, SIGKILL);
  WaitForExit(pid, 10s);
  StopWineSession(session);
  const double ratio = linux_share > 0 ? share / linux_share : 0;
  std::printf(
      "%.3f Hz: Linux %.2f %% of a core, Windows under Wine %.2f %% (Wine's server %.2f %% "
      "more): %.2f x (goal <= 1.5)\n",
      millihertz / 1000.0, 100 * linux_share, 100 * share, 100 * server, ratio);
  return ratio <= 1.5 ? 0 : 1;
}
