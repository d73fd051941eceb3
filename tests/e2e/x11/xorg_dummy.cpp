// The private Xorg behind the refresh-rate tests and benchmarks: its config file and modelines
// written to a private directory, the server started as a user-space X server on a free display.
#include <X11/Xlib.h>
// Xlib first: the project headers only name its types.
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/x11/xorg_dummy.h"
#include "tests/support/session_guard.h"

namespace {

namespace fs = std::filesystem;

// A head's modes are its size inside totals this much larger (1600 x 1125 for 1280 x 1024), so
// a rate is set by the pixel clock alone.
constexpr long kHorizontalBlank = 320, kVerticalBlank = 101;
constexpr int kHeadWidth = 1280, kHeadHeight = 1024;

long PixelClockKiloHertz(long millihertz, int width = kHeadWidth, int height = kHeadHeight) {
  return millihertz * (width + kHorizontalBlank) * (height + kVerticalBlank) / 1'000'000;
}

// "r60000" for a 1280 x 1024 mode, "2560x1600r60000" for one of another size.
std::string ModeName(long millihertz, int width = kHeadWidth, int height = kHeadHeight) {
  const std::string size = width == kHeadWidth && height == kHeadHeight
                               ? ""
                               : std::to_string(width) + "x" + std::to_string(height);
  return size + "r" + std::to_string(millihertz);
}

std::string Modeline(long millihertz, int width, int height) {
  const long khz = PixelClockKiloHertz(millihertz, width, height);
  char line[200];
  std::snprintf(line, sizeof line,
                "  Modeline \"%s\" %ld.%03ld %d %d %d %ld %d %d %d %ld -hsync +vsync\n",
                ModeName(millihertz, width, height).c_str(), khz / 1000, khz % 1000, width,
                width + 96, width + 232, width + kHorizontalBlank, height, height + 3, height + 10,
                height + kVerticalBlank);
  return line;
}

// A monitor with its own modes and the two standard 640 x 480 modes every real monitor offers.
std::string MonitorSection(const DummyHead& head, int index) {
  std::ostringstream text;
  text << "Section \"Monitor\"\n  Identifier \"Monitor" << index << "\"\n"
       << "  HorizSync 1.0-1000.0\n  VertRefresh 1.0-1000.0\n"
       << Modeline(head.millihertz, head.width, head.height);
  for (long other : head.other_millihertz) text << Modeline(other, head.width, head.height);
  text << "  Modeline \"640x480\" 25.175 640 656 752 800 480 490 492 525 -hsync -vsync\n"
       << "  Modeline \"640x480\" 36.000 640 696 752 832 480 481 484 509 -hsync -vsync\n"
       << "  Option \"PreferredMode\" \"" << ModeName(head.millihertz, head.width, head.height)
       << "\"\n"
       << "  Option \"Enable\" \"true\"\n";
  if (index > 0) text << "  Option \"RightOf\" \"Monitor" << index - 1 << "\"\n";
  text << "EndSection\n";
  return text.str();
}

std::string Config(const std::vector<DummyHead>& heads) {
  int width = 0, height = 0;
  for (const DummyHead& head : heads) {
    width += head.width;
    height = std::max(height, head.height);
  }
  std::ostringstream text;
  // No input devices and no VT switching: nothing of the machine's own console is touched.
  text << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
       << "  Option \"AutoEnableDevices\" \"false\"\n  Option \"DontVTSwitch\" \"true\"\n"
       << "EndSection\n";
  for (size_t i = 0; i < heads.size(); ++i) text << MonitorSection(heads[i], static_cast<int>(i));
  text << "Section \"Device\"\n  Identifier \"Card0\"\n  Driver \"dummy\"\n  VideoRam 256000\n";
  for (size_t i = 0; i < heads.size(); ++i) {
    text << "  Option \"Monitor-DUMMY" << i << "\" \"Monitor" << i << "\"\n";
  }
  text << "EndSection\nSection \"Screen\"\n  Identifier \"Screen0\"\n  Device \"Card0\"\n"
       << "  Monitor \"Monitor0\"\n  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n"
       << "    Virtual " << width << " " << height << "\n"
       << "  EndSubSection\nEndSection\n";
  return text.str();
}

// The display number Xorg writes to the -displayfd pipe once it accepts clients; empty if none.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  pollfd ready{fd, POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 20000) == 1 && read(fd, &c, 1) == 1 && c != '\n') number += c;
  return c == '\n' ? number : std::string();
}

// Starts Xorg on the config in `dir` as a user-space server: no VT of its own, no input devices,
// no TCP. Returns the display number it took, empty if it did not start.
std::string LaunchXorg(XSession& session, const fs::path& dir) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  session.xvfb = StartCommand(
      {"Xorg", "-displayfd", std::to_string(pipe_fds[1]), "-config", (dir / "xorg.conf").string(),
       "-configdir", (dir / "xorg.conf.d").string(), "-logfile", (dir / "xorg.log").string(),
       "-noreset", "-nolisten", "tcp", "-sharevts", "-novtswitch"},
      "", "/dev/null");
  close(pipe_fds[1]);
  const std::string number = session.xvfb > 0 ? ReadDisplayNumber(pipe_fds[0]) : "";
  close(pipe_fds[0]);
  return number;
}

// The error lines of the server's log, which say why it stopped.
std::string LogErrors(const fs::path& log) {
  std::ifstream in(log);
  std::string line, errors;
  while (std::getline(in, line)) {
    if (line.find("] (EE) ") != std::string::npos) errors += line + "\n";
  }
  return errors.empty() ? "no (EE) lines in its log" : errors;
}

// Xlib's default handler ends the process; a window that vanishes under a request (Wine
// remaking its windows on a mode change) is normal here.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

XorgStart Fail(XSession& session, std::string& error, const std::string& reason) {
  const XorgStart result = session.xvfb > 0 ? XorgStart::Failed : XorgStart::NotInstalled;
  StopXSession(session);
  error = reason;
  return result;
}

}  // namespace

double DummyModeHz(long millihertz) {
  return PixelClockKiloHertz(millihertz) * 1000.0 /
         ((kHeadWidth + kHorizontalBlank) * (kHeadHeight + kVerticalBlank));
}

XorgStart StartXorgDummy(XSession& session, const std::vector<DummyHead>& heads,
                         std::string& error) {
  std::string dir = (fs::temp_directory_path() / "zirkulon-xorg-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    error = "cannot make a private directory";
    return XorgStart::Failed;
  }
  // NOTE: Xorg ignores a config directory with no file in it and reads the machine's own.
  fs::create_directory(fs::path(dir) / "xorg.conf.d");
  std::ofstream(fs::path(dir) / "xorg.conf.d" / "00-none.conf")
      << "# the machine's own is not read\n";
  std::ofstream(fs::path(dir) / "xorg.conf") << Config(heads);
  const std::string number = LaunchXorg(session, dir);
  const std::string reason = session.xvfb <= 0
                                 ? "cannot run Xorg (is xserver-xorg-core installed?)"
                                 : "Xorg did not start: " + LogErrors(fs::path(dir) / "xorg.log");
  fs::remove_all(dir);  // the server has read its config; its open log goes when it ends
  if (number.empty()) return Fail(session, error, reason);
  session.display = ":" + number;
  GuardDisplay(number, session.xvfb);
  XSetErrorHandler(IgnoreXErrors);
  for (int attempt = 0; attempt < 50 && session.x == nullptr; ++attempt) {
    session.x = XOpenDisplay(session.display.c_str());
    if (session.x == nullptr) std::this_thread::sleep_for(20ms);
  }
  if (session.x == nullptr) return Fail(session, error, "cannot connect to Xorg");
  return XorgStart::Started;
}

bool SetDummyHeadRate(XSession& session, int head, long millihertz) {
  Display* x = session.x;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  if (resources == nullptr) return false;
  RRMode mode = 0;
  for (int i = 0; i < resources->nmode; ++i) {
    if (ModeName(millihertz) == resources->modes[i].name) mode = resources->modes[i].id;
  }
  const std::string output_name = "DUMMY" + std::to_string(head);
  bool done = false;
  for (int i = 0; i < resources->noutput && !done && mode != 0; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(x, resources, resources->outputs[i]);
    if (output && output->crtc && output_name == output->name) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, output->crtc);
      done = crtc && XRRSetCrtcConfig(x, resources, output->crtc, CurrentTime, crtc->x, crtc->y,
                                      mode, crtc->rotation, &resources->outputs[i], 1) == Success;
      if (crtc) XRRFreeCrtcInfo(crtc);
    }
    if (output) XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  XSync(x, False);
  return done;
}
