// Measures how soon a program's window first shows green on a private Xvfb (from the spawn to
// the first green pixel the X server holds), its resident memory 2 s after the spawn, and
// whether it loaded a GL driver. Usage: first_frame_probe RUNS [--window-manager] TITLE PROGRAM
// NOTE: the window is looked at when the X server reports drawing in it (DAMAGE), not polled:
// a poll reading the whole window every millisecond kept the server busy, and delayed most
// the program that asks it the most questions.
#include <X11/Xlib.h>
// Xlib first: the project headers only name its types.
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "tests/e2e/x11/x11_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMemoryAt = 2s;
constexpr unsigned long kGreen = 0x00FF00;

// Whether any pixel of the window's screen area is pure green; false while it is unmapped.
bool ShowsGreen(Display* x, Window window) {
  XImage* image = XGetImage(x, window, 0, 0, 640, 480, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool green = false;
  for (int y = 0; y < 480 && !green; ++y) {
    for (int x_ = 0; x_ < 640 && !green; ++x_) green = XGetPixel(image, x_, y) == kGreen;
  }
  XDestroyImage(image);
  return green;
}

bool LoadedGl(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(in, line);) {
    if (line.find("libGL") != std::string::npos || line.find("libEGL") != std::string::npos ||
        line.find("libLLVM") != std::string::npos || line.find("_dri.so") != std::string::npos) {
      return true;
    }
  }
  return false;
}

struct Run {
  double first_frame_ms = -1;
  long resident_kib = -1;
  bool gl = false;
};

Run Once(bool window_manager, const std::string& title, const std::string& program) {
  XSession session;
  std::string error;
  Run run;
  if (!StartXSession(session, window_manager, error)) {
    std::fprintf(stderr, "first_frame_probe: %s\n", error.c_str());
    return run;
  }
  Display* x = session.x;
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(x, &damage_event, &damage_error)) {
    std::fprintf(stderr, "first_frame_probe: the X server has no DAMAGE extension\n");
    StopXSession(session);
    return run;
  }
  // Windows may go before their damage does; none of that matters here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
  const auto start = Clock::now();
  const pid_t pid = StartProgram(program, session.display, "/dev/null");
  const auto shows_frame = [&] {
    const Window window = FindWindowByTitle(x, title, 0ms);
    return window != 0 && ShowsGreen(x, window);
  };
  while (run.first_frame_ms < 0 && Clock::now() - start < 10s) {
    bool look = false;
    if (XPending(x) == 0) {
      pollfd connection{ConnectionNumber(x), POLLIN, 0};
      poll(&connection, 1, 100);
      if (XPending(x) == 0) continue;
    }
    XEvent event;
    XNextEvent(x, &event);
    if (event.type == CreateNotify) {
      // A window drawn in before its damage was made shows at the look that follows.
      XDamageCreate(x, event.xcreatewindow.window, XDamageReportNonEmpty);
      XSync(x, False);
      look = true;
    } else if (event.type == damage_event + XDamageNotify) {
      XDamageSubtract(x, reinterpret_cast<XDamageNotifyEvent&>(event).damage, None, None);
      look = true;
    }
    if (look && shows_frame()) {
      run.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  XSetErrorHandler(previous);
  std::this_thread::sleep_until(start + kMemoryAt);
  run.resident_kib = ResidentKiB(pid);
  run.gl = LoadedGl(pid);
  SignalProcess(pid, SIGTERM);
  WaitForExit(pid, 5s);
  StopXSession(session);
  return run;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool window_manager = argc == 5 && std::strcmp(argv[2], "--window-manager") == 0;
  if (argc != 4 + window_manager) {
    std::fprintf(stderr, "usage: first_frame_probe RUNS [--window-manager] TITLE PROGRAM\n");
    return 2;
  }
  const int runs = std::stoi(argv[1]);
  std::vector<double> times;
  std::vector<long> memory;
  bool gl = false;
  for (int i = 0; i < runs; ++i) {
    const Run run = Once(window_manager, argv[2 + window_manager], argv[3 + window_manager]);
    if (run.first_frame_ms < 0) return std::fprintf(stderr, "no green pixel within 10 s\n"), 1;
    times.push_back(run.first_frame_ms);
    memory.push_back(run.resident_kib);
    gl = gl || run.gl;
  }
  // One line for the script: median first frame in ms, median resident KiB, GL loaded (0/1).
  std::printf("%.1f %ld %d\n", Median(times), Median(memory), gl ? 1 : 0);
  return 0;
}
