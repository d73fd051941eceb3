// The private compositors behind the Wayland end-to-end tests and benchmarks. The programs
// under test are separate processes, seen only through the compositor's output and fed input
// through its X server (weston, mutter) or its own commands (sway).
#include <X11/Xlib.h>
// Xlib first: the project headers only name its types.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/wayland/wayland_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The socket's name inside the private runtime directory (weston, mutter); nothing else can be
// there. sway and cage choose their own, the first free wayland-N.
constexpr const char* SocketName = "wayland-zirkulon";
constexpr auto StartLimit = 30s;
// The title bar libdecor's cairo plugin draws above the screen area, and its buttons' width,
// in logical pixels.
constexpr int TitleBarHeight = 24, TitleButtonWidth = 32;
// Who sway and cage run as when we are root, as they refuse to (or should not) run as root.
constexpr uid_t Nobody = 65534;
// The outputs of sway and mutter, in logical pixels; cage takes its headless default.
constexpr int SwayOutputWidth = 1280, SwayOutputHeight = 1024;
constexpr int MutterOutputWidth = 1024, MutterOutputHeight = 768;
// KWin's virtual output and labwc's, in logical pixels.
constexpr int KwinOutputWidth = 1024, KwinOutputHeight = 768;
constexpr int LabwcOutputWidth = 1024, LabwcOutputHeight = 768;

// A size in device pixels at `scale_120`: rounded, as fractional scaling asks.
int DeviceSize(int logical, int scale_120) { return (logical * scale_120 + 60) / 120; }

// A fractional scale in 120ths as compositors take it on their command lines: "1.25".
std::string ScaleText(int scale_120) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", scale_120 / 120.0);
  return text;
}

// What a compositor's registry offers, of what the tests look for.
struct Offered {
  bool shell = false, fractional = false, viewporter = false;
};

void NoteShell(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto& offered = *static_cast<Offered*>(data);
  if (std::strcmp(interface, "xdg_wm_base") == 0) offered.shell = true;
  if (std::strcmp(interface, "wp_fractional_scale_manager_v1") == 0) offered.fractional = true;
  if (std::strcmp(interface, "wp_viewporter") == 0) offered.viewporter = true;
}

void IgnoreRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener ShellListener = {NoteShell, IgnoreRemoved};

// What the compositor offers on its socket; nothing when it does not answer.
Offered Offers(const WaylandSession& session) {
  if (session.socket.empty()) return {};
  wl_display* display = wl_display_connect((session.runtime_dir + "/" + session.socket).c_str());
  if (display == nullptr) return {};
  Offered offered;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &ShellListener, &offered);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered ? offered : Offered{};
}

// Whether the compositor answers on its socket and already offers windows.
bool Serving(const WaylandSession& session) { return Offers(session).shell; }

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

std::string Name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// `base` with each change applied: "NAME=value" replaces or adds, "NAME" removes.
std::vector<std::string> Changed(std::vector<std::string> base,
                                 const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    std::erase_if(base, [&](const std::string& e) { return Name(e) == Name(change); });
    if (change.find('=') != std::string::npos) base.push_back(change);
  }
  return base;
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  return environment;
}

// The compositor's environment: its private runtime directory, no display of ours around it.
std::vector<std::string> ServerEnvironment(const WaylandSession& session,
                                           std::vector<std::string> changes) {
  changes.insert(changes.begin(),
                 {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY",
                  "XDG_RUNTIME_DIR=" + session.runtime_dir, "HOME=" + session.runtime_dir});
  return Changed(OwnEnvironment(), changes);
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  return file.good();
}

// sway and cage as an unprivileged user when we are root: the runtime directory becomes theirs.
std::vector<std::string> AsUnprivileged(const WaylandSession& session,
                                        std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  for (const auto& entry : fs::recursive_directory_iterator(session.runtime_dir)) {
    if (chown(entry.path().c_str(), Nobody, Nobody) != 0) return {};
  }
  if (chown(session.runtime_dir.c_str(), Nobody, Nobody) != 0) return {};
  const std::string id = std::to_string(Nobody);
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  return argv;
}

// Xwayland, which cage and labwc start, takes the first X display whose lock file
// (/tmp/.X<N>-lock), socket and abstract socket (@/tmp/.X11-unix/X<N>) are free, and fails when
// :0 to :32 are all taken, as on a busy machine. So they run in a mount namespace of their own
// with a private /tmp, the runtime directory bound back in at its place, and in a network
// namespace of their own, which holds the abstract sockets: every display is free there, and
// they touch nothing of the machine's. Their Wayland socket has a path, reachable from anywhere.
// NOTE: mount must not canonicalise /proc/self/fd/3, which would name the new, empty directory.
constexpr const char* PrivateTmpScript =
    "set -e; dir=$1; shift; exec 3<\"$dir\"; mount -t tmpfs -o mode=1777 zirkulon-tmp /tmp;"
    " mkdir -p \"$dir\"; mount --no-canonicalize --bind /proc/self/fd/3 \"$dir\"; exec 3<&-;"
    " exec \"$@\"";

// How Xwayland's compositors are kept apart from the machine's X displays: the command that
// runs what follows in namespaces of its own, and whether that includes a private /tmp.
struct Isolation {
  std::vector<std::string> command;  // empty where no namespace can be made here
  bool private_tmp = false;
};

// A mount and a network namespace as root, else inside a user namespace of its own; else (a
// chroot, where neither works) a network namespace alone, whose abstract sockets are its own
// while /tmp is shared. Tried once.
const Isolation& XwaylandIsolation() {
  static const Isolation isolation = [] {
    const std::vector<Isolation> candidates{
        {{"unshare", "--mount", "--net", "--propagation", "private", "--"}, true},
        {{"unshare", "--user", "--map-root-user", "--mount", "--net", "--propagation", "private",
          "--"},
         true},
        {{"unshare", "--net", "--"}, false}};
    for (const Isolation& candidate : candidates) {
      std::vector<std::string> probe = candidate.command;
      if (candidate.private_tmp) {
        probe.insert(probe.end(), {"mount", "-t", "tmpfs", "zirkulon-probe", "/tmp"});
      } else {
        probe.push_back("true");
      }
      const pid_t pid =
          StartCommandWithEnvironment(probe, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "/dev/null");
      if (WaitForExit(pid, 10s) == 0) return candidate;
    }
    return Isolation{};
  }();
  return isolation;
}

std::vector<std::string> Isolated(const WaylandSession& session, std::vector<std::string> argv) {
  const Isolation& isolation = XwaylandIsolation();
  std::vector<std::string> command = isolation.command;
  if (isolation.private_tmp) {
    command.insert(command.end(), {"sh", "-c", PrivateTmpScript, "sh", session.runtime_dir});
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// The abstract sockets bound in this network namespace, as /proc/net/unix lists them.
std::string AbstractSockets() {
  std::ifstream in("/proc/net/unix");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether one of the X displays :0 to :32, which Xwayland tries, looks free: neither its lock
// file nor its socket, nor its abstract socket unless the compositor has a network namespace of
// its own. Where it shares the machine's /tmp (a chroot), cage and labwc need one.
bool FreeXDisplayForXwayland() {
  const std::string abstract = XwaylandIsolation().command.empty() ? AbstractSockets() : "";
  for (int display = 0; display <= 32; ++display) {
    const std::string n = std::to_string(display);
    std::error_code error;
    if (!fs::exists("/tmp/.X" + n + "-lock", error) && !fs::exists("/tmp/.X11-unix/X" + n, error) &&
        abstract.find(" @/tmp/.X11-unix/X" + n + "\n") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// The first name in the runtime directory that starts with `prefix` and is a socket.
std::string SocketStartingWith(const WaylandSession& session, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(session.runtime_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.is_socket()) return name;
  }
  return "";
}

std::vector<std::string> WestonArguments(const WaylandSession& session, const CompositorSetup& s) {
  // NOTE: without --idle-time=0 the output sleeps after 300 s, and frame callbacks stop with it.
  std::vector<std::string> argv{
      "weston",
      s.with_seat ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
      "--use-pixman",
      "--config=" + session.runtime_dir + "/weston.ini",
      "--idle-time=0",
      "--socket=" + session.socket,
      "--width=" + std::to_string(WestonOutputWidth),
      "--height=" + std::to_string(WestonOutputHeight),
      "--scale=" + std::to_string(s.scale)};
  if (s.debug) argv.push_back("--debug");
  if (!s.protocol_log.empty()) {
    argv.push_back("--log=" + s.protocol_log);
    argv.push_back("--logger-scopes=log,proto");
  }
  return argv;
}

// Whether weston's shell has drawn its panel, the dark bar along the top of the output.
// NOTE: weston places a new window below the panel only once the panel is there; before, the
// window's title bar, close box and all, may land above the output's top edge.
bool PanelShown(const WaylandSession& session) {
  const std::vector<Pixel> output = OutputScreenshot(session);
  if (output.empty()) return false;
  const int row = 16 * session.scale, span = 50, middle = session.output_width / 2;
  for (int x = middle - span; x < middle + span; ++x) {
    const Pixel p = output[row * session.output_width + x];
    for (int shift : {0, 8, 16}) {
      const int channel = (p >> shift) & 0xFF;
      if (channel < 16 || channel > 96) return false;  // black (nothing yet) or background
    }
  }
  return true;
}

// An Xvfb large enough for an output of that size at the top-left, and a strip beside it.
bool StartXFor(WaylandSession& session, int width, int height, std::string& error) {
  XSessionSetup setup;
  setup.screens = {std::to_string(std::max(width + 64, 1280)) + "x" +
                   std::to_string(std::max(height + 64, 1024)) + "x24"};
  return StartXSession(session.x, setup, error);
}

bool LaunchWeston(WaylandSession& session, const CompositorSetup& setup, std::string& error) {
  session.socket = SocketName;
  session.output_width = WestonOutputWidth * setup.scale;
  session.output_height = WestonOutputHeight * setup.scale;
  // NOTE: weston's own fades would dim the output for a while after it starts, after a window
  // maps and when one closes: screenshots would not be exact.
  if (!WriteFile(session.runtime_dir + "/weston.ini",
                 "[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n")) {
    return error = "cannot write weston.ini", false;
  }
  if (setup.with_seat && !StartXFor(session, session.output_width, session.output_height, error)) {
    return false;
  }
  session.server = StartCommandWithEnvironment(
      WestonArguments(session, setup),
      ServerEnvironment(session, {setup.with_seat ? "DISPLAY=" + session.x.display : "DISPLAY"}),
      session.runtime_dir + "/log");
  return true;
}

bool LaunchWlroots(WaylandSession& session, const CompositorSetup& setup, std::string& error) {
  std::vector<std::string> argv;
  if (setup.compositor == Compositor::Sway) {
    const std::string config = session.runtime_dir + "/sway.config";
    std::ostringstream text;
    const int scale_120 = setup.scale_120 > 0 ? setup.scale_120 : setup.scale * 120;
    text << "output HEADLESS-1 mode " << DeviceSize(SwayOutputWidth, scale_120) << "x"
         << DeviceSize(SwayOutputHeight, scale_120) << " position 0 0 scale "
         << ScaleText(scale_120) << "\n"
         << "xwayland disable\ndefault_border normal\ndefault_floating_border normal\n";
    if (!WriteFile(config, text.str())) return error = "cannot write sway's config", false;
    argv = {"sway", "-c", config};
  } else if (setup.compositor == Compositor::Labwc) {
    // Server-side decorations; the output's mode and scale are set once it runs (wlr-randr).
    const std::string config = session.runtime_dir + "/labwc";
    fs::create_directories(config);
    if (!WriteFile(config + "/rc.xml",
                   "<?xml version=\"1.0\"?>\n<labwc_config><core><decoration>server"
                   "</decoration></core></labwc_config>\n") ||
        !WriteFile(config + "/autostart", "")) {
      return error = "cannot write labwc's config", false;
    }
    argv = {"labwc", "-C", config};
  } else {
    // NOTE: cage runs one program and ends with it; ours come and go beside it. Its stand-in
    // ends with cage, however cage ends.
    argv = {"cage", "--", "setpriv", "--pdeathsig=TERM", "--", "sleep", "86400"};
  }
  argv = AsUnprivileged(session, argv);
  if (argv.empty())
    return error = "cannot hand the runtime directory to an unprivileged user", false;
  if (setup.compositor != Compositor::Sway) argv = Isolated(session, argv);
  session.server = StartCommandWithEnvironment(
      argv,
      ServerEnvironment(
          session, {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"}),
      session.runtime_dir + "/log");
  return true;
}

// A private session bus in the runtime directory, for mutter and KWin; its address.
bool StartBus(WaylandSession& session, std::string& address, std::string& error) {
  address = "unix:path=" + session.runtime_dir + "/bus";
  session.bus =
      StartCommandWithEnvironment({"dbus-daemon", "--session", "--nofork", "--address=" + address},
                                  ServerEnvironment(session, {}), "/dev/null");
  if (!WaitUntil([&] { return fs::exists(session.runtime_dir + "/bus"); }, 10s)) {
    return error = "the private session bus did not start", false;
  }
  return true;
}

bool LaunchMutter(WaylandSession& session, const CompositorSetup& setup, std::string& error) {
  session.socket = SocketName;
  session.output_width = MutterOutputWidth * setup.scale;
  session.output_height = MutterOutputHeight * setup.scale;
  if (!StartXFor(session, session.output_width, session.output_height, error)) return false;
  // NOTE: mutter needs a session bus; a private one, so that it meets nothing of the user's.
  std::string bus;
  if (!StartBus(session, bus, error)) return false;
  session.server = StartCommandWithEnvironment(
      {"mutter", "--nested", "--wayland", "--no-x11", "--wayland-display=" + session.socket},
      ServerEnvironment(
          session, {"DISPLAY=" + session.x.display, "DBUS_SESSION_BUS_ADDRESS=" + bus,
                    "MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(session.output_width) + "x" +
                        std::to_string(session.output_height),
                    "MUTTER_DEBUG_DUMMY_MONITOR_SCALES=" + std::to_string(setup.scale)}),
      session.runtime_dir + "/log");
  return true;
}

// The major version `kwin_wayland --version` prints ("kwin 6.3.6"); 0 if it says none.
int KwinMajorVersion(const WaylandSession& session, const std::string& program) {
  const std::string path = session.runtime_dir + "/version";
  const pid_t pid = StartCommandWithEnvironment(
      {"sh", "-c", "exec \"$1\" --version > \"$2\"", "sh", program, path},
      ServerEnvironment(session, {}), "/dev/null");
  if (WaitForExit(pid, 10s) != 0) return 0;
  std::ifstream in(path);
  std::string name;
  int major = 0;
  in >> name >> major;
  fs::remove(path);
  return name == "kwin" ? major : 0;
}

// Whether the machine has a render node (/dev/dri/renderD*), on which KWin 6 renders with
// OpenGL.
bool HasRenderNode() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// KWin at the scale, in one of two ways, by what its renderer can do here. Where its virtual
// output renders with OpenGL (KWin 5 always, on Mesa's software rasteriser if need be; KWin 6
// only on a render node), on that output, its ScreenShot2 D-Bus call open to the tests (an
// effect that needs OpenGL). Elsewhere (KWin 6 without a render node) nested in a window on
// the test's own Xvfb, rendering with QPainter, as it does on such a machine; that window is
// its output, device pixel for X pixel, at the Xvfb screen's top-left (no window manager).
// NOTE: a copy of the program, as Debian gives /usr/bin/kwin_wayland a file capability that
// some machines refuse to exec; its name must stay kwin_wayland, which KWin's own Qt platform
// plugin checks.
bool LaunchKwin(WaylandSession& session, const CompositorSetup& setup, std::string& error) {
  session.socket = SocketName;
  const int scale_120 = setup.scale_120 > 0 ? setup.scale_120 : setup.scale * 120;
  std::string bus;
  if (!StartBus(session, bus, error)) return false;
  // NOTE: KWin shows black where no window is, as the demo's screen is: a window rule puts
  // the demos' windows, without a border, at the output's top-left, where the tests look.
  const std::string config = session.runtime_dir + "/.config";
  fs::create_directories(config);
  if (!WriteFile(config + "/kwinrulesrc",
                 "[General]\ncount=1\n\n[1]\nDescription=zirkulon at the top-left\n"
                 "wmclass=zirkulon\nwmclassmatch=2\nposition=0,0\npositionrule=2\n"
                 "noborder=true\nnoborderrule=2\n")) {
    return error = "cannot write KWin's window rules", false;
  }
  const std::string program = session.runtime_dir + "/kwin_wayland";
  std::error_code copy_error;
  fs::copy_file("/usr/bin/kwin_wayland", program, copy_error);
  if (copy_error) return error = "cannot copy kwin_wayland: " + copy_error.message(), false;
  const int major = KwinMajorVersion(session, program);
  if (major == 0) return error = "kwin_wayland --version names no version", false;
  std::vector<std::string> argv{program,
                                "--socket",
                                session.socket,
                                "--width",
                                std::to_string(KwinOutputWidth),
                                "--height",
                                std::to_string(KwinOutputHeight),
                                "--scale",
                                ScaleText(scale_120)};
  std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + bus, "XDG_CONFIG_HOME",
                                       "QT_QPA_PLATFORM"};
  if (major < 6 || HasRenderNode()) {
    argv.insert(argv.begin() + 1, "--virtual");
    environment.push_back("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1");
  } else {
    session.output_width = DeviceSize(KwinOutputWidth, scale_120);
    session.output_height = DeviceSize(KwinOutputHeight, scale_120);
    if (!StartXFor(session, session.output_width, session.output_height, error)) return false;
    // NOTE: KWin 6 makes its window --scale times the size but takes the output's scale from
    // its output configuration, as a user's display settings write it (else 1).
    std::ostringstream outputs;
    outputs
        << "[{\"name\": \"outputs\", \"data\": [{\"connectorName\": \"X11-0\", \"mode\": "
        << "{\"width\": " << session.output_width << ", \"height\": " << session.output_height
        << ", \"refreshRate\": 60000}, \"scale\": " << ScaleText(scale_120) << "}]},\n"
        << " {\"name\": \"setups\", \"data\": [{\"lidClosed\": false, \"outputs\": [{\"enabled\": "
        << "true, \"outputIndex\": 0, \"position\": {\"x\": 0, \"y\": 0}, \"priority\": 0}]}]}]\n";
    if (!WriteFile(config + "/kwinoutputconfig.json", outputs.str())) {
      return error = "cannot write KWin's output configuration", false;
    }
    argv.insert(argv.begin() + 1, {"--x11-display", session.x.display});
    environment.push_back("DISPLAY=" + session.x.display);
  }
  session.server = StartCommandWithEnvironment(argv, ServerEnvironment(session, environment),
                                               session.runtime_dir + "/log");
  return true;
}

// What `argv` says, run with the session's environment; its exit status.
int RunOnSession(const WaylandSession& session, const std::vector<std::string>& argv) {
  const pid_t pid = StartCommandWithEnvironment(argv, WaylandEnvironment(session), "/dev/null");
  return WaitForExit(pid, 10s);
}

// labwc's output at the size and scale asked for, through wlr-output-management.
bool SetLabwcOutput(const WaylandSession& session) {
  const int scale_120 = session.scale_120 > 0 ? session.scale_120 : session.scale * 120;
  const std::string mode = std::to_string(DeviceSize(LabwcOutputWidth, scale_120)) + "x" +
                           std::to_string(DeviceSize(LabwcOutputHeight, scale_120));
  return RunOnSession(session, {"wlr-randr", "--output", "HEADLESS-1", "--custom-mode", mode,
                                "--scale", ScaleText(scale_120)}) == 0;
}

// Whether KWin nested on the Xvfb shows its output there: a window of the output's size at
// the screen's top-left, mapped. Before that, the screen there is the bare root window's.
// When not, why not into `screenshot_error`.
bool NestedKwinShown(WaylandSession& session) {
  Display* x = session.x.x;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool shown = false;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      XWindowAttributes a;
      shown = XGetWindowAttributes(x, children[i], &a) != 0 && a.map_state == IsViewable &&
              a.x == 0 && a.y == 0 && a.width == session.output_width &&
              a.height == session.output_height;
    }
    if (children != nullptr) XFree(children);
  }
  session.screenshot_error = shown ? ""
                                   : "no " + std::to_string(session.output_width) + " x " +
                                         std::to_string(session.output_height) +
                                         " window of it shows at the top-left of its Xvfb " +
                                         session.x.display;
  return shown;
}

// Whether the compositor shows what it should before a program starts on it.
bool Ready(WaylandSession& session) {
  switch (session.compositor) {
    case Compositor::Weston:
      return Serving(session) && (session.x.x == nullptr || PanelShown(session));
    case Compositor::Sway:
    case Compositor::Cage:
    case Compositor::Labwc: {
      session.socket = SocketStartingWith(session, "wayland-");
      if (session.compositor == Compositor::Sway) {
        session.ipc_socket = SocketStartingWith(session, "sway-ipc.");
        if (session.ipc_socket.empty()) return false;
      }
      if (!Serving(session)) return false;
      if (session.compositor == Compositor::Labwc && !SetLabwcOutput(session)) return false;
      session.output_width = session.output_height = 0;
      const auto shot = OutputScreenshot(session);  // sets the output's size
      if (session.compositor == Compositor::Labwc &&
          session.output_width != DeviceSize(LabwcOutputWidth, Scale120(session))) {
        return false;  // the new mode is not there yet
      }
      return !shot.empty();
    }
    case Compositor::Mutter:
      return Serving(session) && !OutputScreenshot(session).empty();
    case Compositor::Kwin:
      if (!Serving(session)) return false;
      if (session.x.x != nullptr && !NestedKwinShown(session)) return false;
      if (!OutputScreenshot(session).empty()) return true;
      if (session.screenshot_error.empty()) {
        session.screenshot_error = "its screenshot was empty or not of its output's size";
      }
      return false;
  }
  return false;
}

// A P6 PPM image as the back buffer stores pixels; its size into width and height.
std::vector<Pixel> ReadPpm(const std::string& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int most = 0;
  in >> magic >> width >> height >> most;
  in.get();
  if (!in || magic != "P6" || most != 255 || width <= 0 || height <= 0) return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  std::vector<Pixel> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = 0xFF000000u | bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
  }
  return pixels;
}

std::vector<Pixel> GrimScreenshot(const WaylandSession& session) {
  const std::string path = session.runtime_dir + "/shot.ppm";
  const pid_t grim = StartCommandWithEnvironment({"grim", "-t", "ppm", path},
                                                 WaylandEnvironment(session), "/dev/null");
  if (WaitForExit(grim, 10s) != 0) return {};
  int width = 0, height = 0;
  auto pixels = ReadPpm(path, width, height);
  fs::remove(path);
  auto& s = const_cast<WaylandSession&>(session);  // the size is known from the first shot on
  if (s.output_width == 0) s.output_width = width, s.output_height = height;
  if (width != session.output_width || height != session.output_height) return {};
  return pixels;
}

std::vector<Pixel> XScreenshot(const WaylandSession& session) {
  Display* x = session.x.x;
  if (x == nullptr) return {};
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, session.output_width,
                            session.output_height, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<Pixel> pixels(static_cast<size_t>(session.output_width) * session.output_height);
  for (int y = 0; y < session.output_height; ++y) {
    for (int x_ = 0; x_ < session.output_width; ++x_) {
      const unsigned long p = XGetPixel(image, x_, y);
      const Pixel red = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const Pixel green = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const Pixel blue = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      pixels[y * session.output_width + x_] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
  XDestroyImage(image);
  return pixels;
}

// Appends a{sv} of booleans to a D-Bus message.
void AppendBooleanOptions(DBusMessageIter* into,
                          const std::vector<std::pair<const char*, bool>>& options) {
  DBusMessageIter dict, entry, variant;
  dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "{sv}", &dict);
  for (const auto& [name, value] : options) {
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
    const dbus_bool_t flag = value;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  }
  dbus_message_iter_close_container(into, &dict);
}

// The unsigned numbers of an a{sv} reply, by name.
std::vector<std::pair<std::string, uint32_t>> UnsignedResults(DBusMessage* reply) {
  std::vector<std::pair<std::string, uint32_t>> results;
  DBusMessageIter it, dict, entry, variant;
  if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
    return results;
  for (dbus_message_iter_recurse(&it, &dict);
       dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&dict)) {
    dbus_message_iter_recurse(&dict, &entry);
    const char* name = nullptr;
    dbus_message_iter_get_basic(&entry, &name);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) continue;
    uint32_t value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    results.emplace_back(name, value);
  }
  return results;
}

// KWin's whole workspace in device pixels (native-resolution), through ScreenShot2: the image
// comes down a pipe, described by the call's answer.
std::vector<Pixel> KwinScreenshot(const WaylandSession& session) {
  DBusError error;
  dbus_error_init(&error);
  const std::string address = "unix:path=" + session.runtime_dir + "/bus";
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  if (bus == nullptr || !dbus_bus_register(bus, &error)) {
    dbus_error_free(&error);
    if (bus) dbus_connection_close(bus), dbus_connection_unref(bus);
    return {};
  }
  DBusMessage* call = dbus_message_new_method_call("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                   "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
  DBusMessageIter it;
  dbus_message_iter_init_append(call, &it);
  AppendBooleanOptions(&it, {{"include-cursor", false}, {"native-resolution", true}});
  int pipe_ends[2];
  std::vector<unsigned char> bytes;
  std::thread reader;
  if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
    dbus_message_iter_append_basic(&it, DBUS_TYPE_UNIX_FD, &pipe_ends[1]);
    close(pipe_ends[1]);
    // NOTE: KWin writes the image while, or after, it answers: read it meanwhile.
    reader = std::thread([&bytes, fd = pipe_ends[0]] {
      unsigned char chunk[65536];
      for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
      close(fd);
    });
  }
  DBusMessage* reply = reader.joinable()
                           ? dbus_connection_send_with_reply_and_block(bus, call, 10000, &error)
                           : nullptr;
  auto& s = const_cast<WaylandSession&>(session);  // what the call said is kept for the tests
  s.screenshot_error = "";
  if (dbus_error_is_set(&error)) {
    s.screenshot_error = "its ScreenShot2 call answered " + std::string(error.name);
  } else if (reply == nullptr) {
    s.screenshot_error = "no pipe for its ScreenShot2 call";
  }
  dbus_message_unref(call);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  if (reader.joinable()) reader.join();
  dbus_error_free(&error);
  if (reply == nullptr) return {};
  uint32_t width = 0, height = 0, stride = 0, format = 0;
  for (const auto& [name, value] : UnsignedResults(reply)) {
    if (name == "width") width = value;
    if (name == "height") height = value;
    if (name == "stride") stride = value;
    if (name == "format") format = value;
  }
  dbus_message_unref(reply);
  // QImage's RGB32, ARGB32 and ARGB32_Premultiplied: 0xAARRGGBB words, as our pixels.
  constexpr uint32_t Rgb32 = 4, Argb32Premultiplied = 6;
  if (format < Rgb32 || format > Argb32Premultiplied || width == 0 ||
      bytes.size() < static_cast<size_t>(stride) * height) {
    return {};
  }
  // The size is known from the first shot on.
  if (s.output_width == 0)
    s.output_width = static_cast<int>(width), s.output_height = static_cast<int>(height);
  if (static_cast<int>(width) != session.output_width ||
      static_cast<int>(height) != session.output_height)
    return {};
  std::vector<Pixel> pixels(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      Pixel p;
      std::memcpy(&p, &bytes[static_cast<size_t>(y) * stride + x * 4], sizeof p);
      pixels[y * width + x] = 0xFF000000u | p;
    }
  }
  return pixels;
}

// What the command prints on stdout, run on the session; "" if it fails.
std::string Output(const std::vector<std::string>& argv, const WaylandSession& session) {
  const std::string path = session.runtime_dir + "/answer";
  // NOTE: the path goes in as an argument, never into the script's text.
  std::vector<std::string> command{"sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\"", "sh", path};
  command.insert(command.end(), argv.begin(), argv.end());
  const pid_t pid = StartCommandWithEnvironment(command, WaylandEnvironment(session), "/dev/null");
  if (WaitForExit(pid, 10s) != 0) return "";
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether mutter still offers its nested mode (newer ones dropped it); asked once.
bool MutterNests() {
  static const bool nests = [] {
    FILE* help = popen("mutter --help 2>/dev/null", "r");
    if (help == nullptr) return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, help) != nullptr) {
      if (std::strstr(line, "--nested") != nullptr) found = true;
    }
    pclose(help);
    return found;
  }();
  return nests;
}

}  // namespace

const char* CompositorName(Compositor compositor) {
  switch (compositor) {
    case Compositor::Weston:
      return "weston";
    case Compositor::Sway:
      return "sway";
    case Compositor::Cage:
      return "cage";
    case Compositor::Mutter:
      return "mutter";
    case Compositor::Kwin:
      return "kwin_wayland";
    case Compositor::Labwc:
      return "labwc";
  }
  return "";
}

std::string CompositorMissing(Compositor compositor) {
  const char* name = CompositorName(compositor);
  if (!InstalledProgram(name)) return std::string(name) + " is not installed";
  const bool wlroots = compositor == Compositor::Sway || compositor == Compositor::Cage ||
                       compositor == Compositor::Labwc;
  if (wlroots && !InstalledProgram("grim")) {
    return "grim, which takes the screenshots on " + std::string(name) + ", is not installed";
  }
  if (compositor == Compositor::Labwc && !InstalledProgram("wlr-randr")) {
    return "wlr-randr, which sets labwc's output scale, is not installed";
  }
  if ((compositor == Compositor::Cage || compositor == Compositor::Labwc) &&
      !XwaylandIsolation().private_tmp && !FreeXDisplayForXwayland()) {
    return "X displays :0 to :32 are all taken, where " + std::string(name) +
           "'s Xwayland looks for one, and no mount namespace with a private /tmp can be made "
           "here (as in a chroot)";
  }
  if (compositor == Compositor::Kwin && !InstalledProgram("dbus-daemon")) {
    return "dbus-daemon, which KWin needs, is not installed";
  }
  if (compositor == Compositor::Mutter && !InstalledProgram("dbus-daemon")) {
    return "dbus-daemon, which mutter needs, is not installed";
  }
  if (compositor == Compositor::Mutter && !MutterNests()) {
    return "this mutter has no --nested mode, which shows its output in an X window";
  }
  return "";
}

bool StartCompositor(WaylandSession& session, const CompositorSetup& setup, std::string& error) {
  std::string pattern = (fs::temp_directory_path() / "zirkulon-wayland-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return error = "cannot make a runtime directory", false;
  session.runtime_dir = pattern;  // mkdtemp makes it 0700, as XDG_RUNTIME_DIR must be
  session.compositor = setup.compositor;
  session.scale = setup.scale;
  session.scale_120 = setup.scale_120;
  bool launched = false;
  switch (setup.compositor) {
    case Compositor::Weston:
      launched = LaunchWeston(session, setup, error);
      break;
    case Compositor::Sway:
    case Compositor::Cage:
    case Compositor::Labwc:
      launched = LaunchWlroots(session, setup, error);
      break;
    case Compositor::Mutter:
      launched = LaunchMutter(session, setup, error);
      break;
    case Compositor::Kwin:
      launched = LaunchKwin(session, setup, error);
      break;
  }
  const std::string name = CompositorName(setup.compositor);
  if (!launched || session.server < 0) {
    if (launched) error = "cannot start " + name;
    StopCompositor(session);
    return false;
  }
  const auto give_up = Clock::now() + StartLimit;
  while (!Ready(session)) {
    const bool ended = Exited(session.server);
    if (ended || Clock::now() >= give_up) {
      std::ifstream log(session.runtime_dir + "/log");
      std::ostringstream text;
      text << log.rdbuf();
      // NOTE: KWin sets screenshot_error only once it serves clients.
      if (ended) {
        error = name + " ended before it was ready";
      } else if (!session.screenshot_error.empty()) {
        error = name + " serves clients but gave no screenshot within 30 s (" +
                session.screenshot_error + ")";
      } else {
        error = name + " did not start within 30 s";
      }
      error += "; its log:\n" + text.str();
      if (!ended) {
        SignalProcess(session.server, SIGKILL);
        WaitForExit(session.server, 5s);
      }
      session.server = -1;
      StopCompositor(session);
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool StartWeston(WaylandSession& session, bool with_seat, std::string& error, bool debug) {
  CompositorSetup setup;
  setup.with_seat = with_seat;
  setup.debug = debug;
  return StartCompositor(session, setup, error);
}

void StopCompositor(WaylandSession& session) {
  if (session.server > 0) {
    SignalProcess(session.server, SIGTERM);
    WaitForExit(session.server, 5s);
  }
  session.server = -1;
  if (session.bus > 0) {
    SignalProcess(session.bus, SIGTERM);
    WaitForExit(session.bus, 5s);
  }
  session.bus = -1;
  StopXSession(session.x);
  if (!session.runtime_dir.empty()) fs::remove_all(session.runtime_dir);
  session.runtime_dir.clear();
}

std::vector<std::string> WaylandEnvironment(const WaylandSession& session,
                                            const std::vector<std::string>& changes) {
  auto environment = Changed(OwnEnvironment(), {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_SOCKET",
                                                "WAYLAND_DISPLAY=" + session.socket,
                                                "XDG_RUNTIME_DIR=" + session.runtime_dir});
  return Changed(environment, changes);
}

pid_t StartOnWayland(const WaylandSession& session, const std::string& path,
                     const std::string& stderr_path) {
  return StartCommandWithEnvironment({path}, WaylandEnvironment(session), stderr_path);
}

int Scale120(const WaylandSession& session) {
  return session.scale_120 > 0 ? session.scale_120 : session.scale * 120;
}

int AreaWidth(const WaylandSession& session) { return DeviceSize(ScreenWidth, Scale120(session)); }

int AreaHeight(const WaylandSession& session) {
  return DeviceSize(ScreenHeight, Scale120(session));
}

bool OffersFractionalScaling(const WaylandSession& session) {
  const Offered offered = Offers(session);
  return offered.fractional && offered.viewporter;
}

bool CompositorServing(const WaylandSession& session) { return Serving(session); }

std::vector<Pixel> OutputScreenshot(const WaylandSession& session) {
  switch (session.compositor) {
    case Compositor::Kwin:
      return session.x.x != nullptr ? XScreenshot(session) : KwinScreenshot(session);
    case Compositor::Sway:
    case Compositor::Cage:
    case Compositor::Labwc:
      return GrimScreenshot(session);
    default:
      return XScreenshot(session);
  }
}

// NOTE: per column, the number of rows in a row whose last 640N pixels are all black or
// green; a column reaching 480N marks a bottom-right corner.
std::optional<Point> FindScreenArea(const WaylandSession& session,
                                    const std::vector<Pixel>& output) {
  const int width = session.output_width, height = session.output_height;
  const int area_width = AreaWidth(session), area_height = AreaHeight(session);
  if (width == 0 || output.size() != static_cast<size_t>(width) * height) return {};
  const Pixel black = PixelFromColour(EraseColour), green = PixelFromColour(DotColour);
  std::vector<int> rows_wide_enough(width, 0);
  std::vector<Point> corners;
  for (int y = 0; y < height; ++y) {
    int run = 0;
    for (int x = 0; x < width; ++x) {
      const Pixel p = output[static_cast<size_t>(y) * width + x];
      run = p == black || p == green ? run + 1 : 0;
      rows_wide_enough[x] = run >= area_width ? rows_wide_enough[x] + 1 : 0;
      if (rows_wide_enough[x] >= area_height) corners.push_back({x, y});
    }
  }
  // NOTE: cage shows the window at its output's top-left on a black background, and KWin (by
  // the tests' window rule) too, so there only that corner can tell.
  if (session.compositor == Compositor::Cage || session.compositor == Compositor::Kwin) {
    const Point corner{area_width - 1, area_height - 1};
    if (std::find(corners.begin(), corners.end(), corner) == corners.end()) return {};
    return Point{0, 0};
  }
  if (corners.size() != 1) return {};
  return Point{corners[0].x - area_width + 1, corners[0].y - area_height + 1};
}

std::vector<Pixel> ScreenAreaPixels(const WaylandSession& session, const std::vector<Pixel>& output,
                                    Point area) {
  const int width = session.output_width, area_width = AreaWidth(session);
  const int area_height = AreaHeight(session);
  if (output.empty()) return {};
  // The screen pixel under each device pixel's centre.
  const auto nearest = [](int d, int device, int screen) {
    return static_cast<int>(std::floor((d + 0.5) * screen / device));
  };
  const auto at = [&](int x, int y) {
    return output[static_cast<size_t>(area.y + y) * width + area.x + x];
  };
  std::vector<Pixel> pixels(ScreenPixelCount);
  for (int y = 0; y < area_height; ++y) {
    for (int x = 0; x < area_width; ++x) {
      pixels[nearest(y, area_height, ScreenHeight) * ScreenWidth +
             nearest(x, area_width, ScreenWidth)] = at(x, y);
    }
  }
  for (int y = 0; y < area_height; ++y) {
    for (int x = 0; x < area_width; ++x) {
      const Pixel p = pixels[nearest(y, area_height, ScreenHeight) * ScreenWidth +
                             nearest(x, area_width, ScreenWidth)];
      if (at(x, y) != p) return {};
    }
  }
  return pixels;
}

Point CloseBoxOf(const WaylandSession& session, Point area) {
  const int n = session.scale;
  return {area.x + (ScreenWidth - TitleButtonWidth / 2) * n, area.y - TitleBarHeight / 2 * n};
}

Point PointerRest(const WaylandSession& session) { return {session.output_width - 1, 0}; }

// NOTE: weston's x11 backend turns X's pointer motion into relative motion from where it last
// saw the pointer, which drifts from X's; only entering its window sets the place outright. So
// every move leaves the window (to the right of it, on the larger Xvfb screen) and re-enters.
void MovePointer(const WaylandSession& session, Point to) {
  Display* x = session.x.x;
  if (x == nullptr) return;
  XTestFakeMotionEvent(x, DefaultScreen(x), session.output_width + 8, 0, CurrentTime);
  XSync(x, False);
  XTestFakeMotionEvent(x, DefaultScreen(x), to.x, to.y, CurrentTime);
  XSync(x, False);
}

void ClickAt(const WaylandSession& session, Point at) {
  Display* x = session.x.x;
  if (x == nullptr) return;
  MovePointer(session, at);
  // NOTE: a pause between the moves and the button, so that the client sees the pointer over
  // its button before the press, as it would from a hand.
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(50ms);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
}

bool CloseThroughCompositor(const WaylandSession& session, const std::string& app_id) {
  switch (session.compositor) {
    case Compositor::Sway:
      return !Output({"swaymsg", "-s", session.runtime_dir + "/" + session.ipc_socket,
                      "[app_id=\"" + app_id + "\"] kill"},
                     session)
                  .empty();
    case Compositor::Mutter:
      // The window has the focus as the last one mapped; the keys go to mutter's X window.
      MovePointer(session, {session.output_width / 2, session.output_height / 2});
      PressKeyChord(session.x.x, "Alt_L", "F4");
      return true;
    default:
      return false;
  }
}

std::string SwayTree(const WaylandSession& session) {
  if (session.compositor != Compositor::Sway) return "";
  return Output(
      {"swaymsg", "-s", session.runtime_dir + "/" + session.ipc_socket, "-t", "get_tree", "-r"},
      session);
}
