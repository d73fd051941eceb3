// Measures the CPU use of programs against their anchors, each measurement a program alone on
// its own fresh X server (Xvfb, or Xorg's dummy driver at a chosen rate), rounds interleaved so
// that the machine's load falls on every side alike; frames are counted as the server's DAMAGE
// reports of the program's window, so the cost of a frame shows as well as the share of a core.
// Usage: x11_pixels_probe xvfb|xorg MILLIHERTZ SECONDS ROUNDS 'LABEL|TITLE|ANCHOR|GOAL|PROGRAM
// [ARG]'
// ... (ANCHOR: the label of the program it is compared with, empty for an anchor itself; GOAL:
// the most its median ratio to the anchor may be, or empty). Exit status 1 when a goal is missed.
#include <X11/Xlib.h>
// Xlib first: the project headers only name its types.
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "tests/e2e/x11/xorg_dummy.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = 1s;

struct Program {
  std::string label, title, anchor, goal;
  std::vector<std::string> argv;
  // One entry a round: share of a core (run time), frames shown per second, and the ratio of
  // the share to the anchor's in the same round.
  std::vector<double> percents, frame_rates, ratios;
};

Program Parse(const std::string& description) {
  Program program;
  std::istringstream in(description);
  std::getline(in, program.label, '|');
  std::getline(in, program.title, '|');
  std::getline(in, program.anchor, '|');
  std::getline(in, program.goal, '|');
  for (std::string word; in >> word;) program.argv.push_back(word);
  return program;
}

bool StartServer(XSession& session, const std::string& kind, long millihertz) {
  std::string error;
  const bool started = kind == "xorg"
                           ? StartXorgDummy(session, {{millihertz}}, error) == XorgStart::Started
                           : StartXSession(session, false, error);
  if (!started) std::fprintf(stderr, "x11_pixels_probe: %s\n", error.c_str());
  return started;
}

// Damage reports on `x` until `until`; each is one put of the program's image.
long CountFrames(Display* x, int damage_event, Clock::time_point until) {
  long frames = 0;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    if (XPending(x) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      pollfd connection{ConnectionNumber(x), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(left.count()) + 1);
      continue;
    }
    XEvent event;
    XNextEvent(x, &event);
    frames += event.type == damage_event + XDamageNotify;
  }
  return frames;
}

// One program alone on a fresh server: its share of a core over `seconds` after its window
// shows and a warm-up, and the frames it showed a second; false if it could not be measured.
bool MeasureOnce(const std::string& kind, long millihertz, Program& program, double seconds) {
  XSession session;
  if (!StartServer(session, kind, millihertz)) return false;
  Display* x = session.x;
  int damage_event = 0, damage_error = 0;
  const bool damage = XDamageQueryExtension(x, &damage_event, &damage_error);
  // The window goes with its program, before its damage does; that error means nothing here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const pid_t pid = StartCommand(program.argv, session.display, "/dev/null");
  const Window window = damage ? FindWindowByTitle(x, program.title, 20s) : 0;
  if (window != 0) {
    XDamageCreate(x, window, XDamageReportRawRectangles);
    XSync(x, False);
    CountFrames(x, damage_event, Clock::now() + kWarmUp);
  }
  const double cpu_before = ExactCpuSeconds(pid);
  const auto start = Clock::now();
  const long frames =
      window != 0 ? CountFrames(x, damage_event,
                                start + std::chrono::duration_cast<Clock::duration>(seconds * 1s))
                  : 0;
  const double used = ExactCpuSeconds(pid) - cpu_before;
  const double elapsed = Seconds(Clock::now() - start);
  SignalProcess(pid, SIGKILL);
  WaitForExit(pid, 5s);
  XSetErrorHandler(previous);
  StopXSession(session);
  if (window == 0) {
    std::fprintf(stderr, "x11_pixels_probe: %s showed no window%s\n", program.label.c_str(),
                 damage ? "" : " (no DAMAGE extension)");
    return false;
  }
  program.percents.push_back(100 * used / elapsed);
  program.frame_rates.push_back(frames / elapsed);
  return true;
}

struct Spread {
  double low, middle, high;
};

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {0, 0, 0};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

const Program* Find(const std::vector<Program>& programs, const std::string& label) {
  for (const Program& program : programs) {
    if (program.label == label) return &program;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(
        stderr,
        "usage: %s xvfb|xorg MILLIHERTZ SECONDS ROUNDS 'LABEL|TITLE|ANCHOR|GOAL|PROGRAM' ...\n",
        argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const long millihertz = std::atol(argv[2]);
  const double seconds = std::atof(argv[3]);
  const int rounds = std::atoi(argv[4]);
  std::vector<Program> programs;
  for (int i = 5; i < argc; ++i) programs.push_back(Parse(argv[i]));
  for (const Program& program : programs) {
    if (!program.anchor.empty() && Find(programs, program.anchor) == nullptr) {
      return std::fprintf(stderr, "x11_pixels_probe: no program %s\n", program.anchor.c_str()), 2;
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (Program& program : programs) {
      if (!MeasureOnce(kind, millihertz, program, seconds)) return 1;
    }
    for (Program& program : programs) {
      if (program.anchor.empty()) continue;
      program.ratios.push_back(program.percents.back() /
                               Find(programs, program.anchor)->percents.back());
    }
  }
  bool missed = false;
  const double hz = kind == "xorg" ? DummyModeHz(millihertz) : millihertz / 1000.0;
  for (const Program& program : programs) {
    const Spread cpu = SpreadOf(program.percents), rate = SpreadOf(program.frame_rates);
    std::printf("%s %.1f Hz %-14s %6.3f %6.3f %6.3f %% of a core, %6.1f frames/s, %5.1f us a frame",
                kind.c_str(), hz, program.label.c_str(), cpu.low, cpu.middle, cpu.high, rate.middle,
                1e4 * cpu.middle / rate.middle);
    if (!program.anchor.empty()) {
      const Spread ratio = SpreadOf(program.ratios);
      std::printf("  %.2f %.2f %.2f x %s", ratio.low, ratio.middle, ratio.high,
                  program.anchor.c_str());
      if (!program.goal.empty()) {
        const bool met = ratio.middle <= std::atof(program.goal.c_str());
        std::printf(" (goal <= %s: %s)", program.goal.c_str(), met ? "met" : "MISSED");
        missed = missed || !met;
      }
    }
    std::printf("\n");
  }
  return missed ? 1 : 0;
}
