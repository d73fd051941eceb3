// Measures the CPU use of programs on one private X server (Xvfb, or Xorg's dummy driver at a
// chosen rate), each alone and in turn, rounds interleaved, and prints each one's median share
// of a core and its ratio to the first program's.
// Usage: x11_cost_probe xvfb|xorg MILLIHERTZ SECONDS ROUNDS 'LABEL|TITLE|PROGRAM [ARG]' ...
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

constexpr auto kWarmUp = 1s;

struct Program {
  std::string label, title;
  std::vector<std::string> argv;
  std::vector<double> percents;
};

Program Parse(const std::string& description) {
  Program program;
  std::istringstream in(description);
  std::getline(in, program.label, '|');
  std::getline(in, program.title, '|');
  for (std::string word; in >> word;) program.argv.push_back(word);
  return program;
}

// One program's share of a core over `seconds`, after its window shows; -1 if it never does.
double MeasureOnce(XSession& session, const Program& program, double seconds) {
  const pid_t pid = StartCommand(program.argv, session.display, "/dev/null");
  const bool shown = FindWindowByTitle(session.x, program.title, 20s) != 0;
  std::this_thread::sleep_for(kWarmUp);
  const double cpu_before = ExactCpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double used = ExactCpuSeconds(pid) - cpu_before;
  const double elapsed = Seconds(std::chrono::steady_clock::now() - start);
  SignalProcess(pid, SIGKILL);
  WaitForExit(pid, 5s);
  return shown ? 100 * used / elapsed : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

bool StartServer(XSession& session, const std::string& kind, long millihertz) {
  std::string error;
  const bool started = kind == "xorg"
                           ? StartXorgDummy(session, {{millihertz}}, error) == XorgStart::Started
                           : StartXSession(session, false, error);
  if (!started) std::fprintf(stderr, "x11_cost_probe: %s\n", error.c_str());
  return started;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s xvfb|xorg MILLIHERTZ SECONDS ROUNDS 'LABEL|TITLE|PROGRAM' ...\n",
                 argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const long millihertz = std::atol(argv[2]);
  const double seconds = std::atof(argv[3]);
  const int rounds = std::atoi(argv[4]);
  std::vector<Program> programs;
  for (int i = 5; i < argc; ++i) programs.push_back(Parse(argv[i]));
  XSession session;
  if (!StartServer(session, kind, millihertz)) return 1;
  for (int round = 0; round < rounds; ++round) {
    for (Program& program : programs) {
      program.percents.push_back(MeasureOnce(session, program, seconds));
    }
  }
  StopXSession(session);
  const double reference = Median(programs.front().percents);
  for (const Program& program : programs) {
    const double percent = Median(program.percents);
    std::printf("%s %.1f Hz %-10s %6.3f %% of a core (run time)  %5.2f x %s\n", kind.c_str(),
                millihertz / 1000.0, program.label.c_str(), percent, percent / reference,
                programs.front().label.c_str());
  }
  return 0;
}
