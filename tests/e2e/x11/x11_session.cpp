// The private X server behind the end-to-end tests and benchmarks. Only Xlib and POSIX: the
// programs under test are separate processes, seen only through the X server, as a user sees them.
#include <X11/Xlib.h>
// Xlib first: the project header only names its types.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "tests/e2e/x11/x11_session.h"
#include "tests/support/session_guard.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a process with stdin and stdout on /dev/null; descriptors without close-on-exec are
// inherited, which is how Xvfb gets its -displayfd pipe.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& stderr_path, bool own_group = false) {
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // NOTE: SIGINT at its default, as a terminal's foreground job has it, even where a script runs
  // the suite in the background and so with SIGINT ignored, which a program would inherit.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  // A process group of its own, so that what it starts in turn can be ended with it.
  if (own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool StartsWithAny(const char* entry, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

// The environment of this process, with DISPLAY replaced, SDL's driver choice left out, and
// `extra` (NAME=value) replacing what it names.
std::vector<std::string> EnvironmentFor(const std::string& display,
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> dropped{"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
  for (const std::string& e : extra) dropped.push_back(e.substr(0, e.find('=')));
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (!StartsWithAny(*e, dropped)) environment.emplace_back(*e);
  }
  environment.push_back("DISPLAY=" + display);
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// A window manager's command line; `home` is its private HOME, where its configuration goes.
std::vector<std::string> ManagerCommand(WindowManager manager, const std::string& home) {
  switch (manager) {
    case WindowManager::Openbox:
      return {"openbox", "--sm-disable"};
    case WindowManager::OpenboxNoFocusNew: {
      // Debian's own rc.xml (its clicks and keys, Alt+F4 among them) with that one setting
      // changed; none where the setting is not there to change.
      std::ifstream system_config("/etc/xdg/openbox/rc.xml");
      std::string text{std::istreambuf_iterator<char>(system_config), {}};
      const std::string focus_new = "<focusNew>yes</focusNew>";
      const std::size_t at = text.find(focus_new);
      if (at == std::string::npos) return {};
      text.replace(at, focus_new.size(), "<focusNew>no</focusNew>");
      const std::string config = home + "/rc.xml";
      std::ofstream(config) << text;
      return {"openbox", "--sm-disable", "--config-file", config};
    }
    case WindowManager::Xfwm4:
      // NOTE: xfwm4 reads its settings over D-Bus (xfconf) and exits without a session bus.
      return {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"};
    case WindowManager::Fluxbox: {
      // NOTE: fluxbox sets its style's wallpaper through a helper that, where its image viewer
      // fails, pops up a message window about a second later, which fluxbox gives the focus.
      // Fluxbox fills in the rest of its settings here and keeps this file.
      std::filesystem::create_directory(home + "/.fluxbox");
      std::ofstream(home + "/.fluxbox/overlay") << "background: none\n";
      return {"fluxbox"};
    }
    case WindowManager::I3: {
      // Without a configuration of its own, i3 starts its configuration wizard.
      const std::string config = home + "/i3.conf";
      std::ofstream(config) << "# i3 config file (v4)\nfont pango:monospace 8\n";
      return {"i3", "-c", config};
    }
    case WindowManager::IceWm:
      return {"icewm"};
    case WindowManager::Herbstluftwm: {
      // NOTE: a window of fixed size floats, as Debian's own configuration has it, in a frame
      // with a border and a title bar; the tag floats too, which takes in windows that were
      // there before the manager.
      const std::string autostart = home + "/herbstluftwm-autostart";
      std::ofstream(autostart) << "#!/bin/sh\nherbstclient attr theme.floating.border_width 4\n"
                                  "herbstclient attr theme.title_height 18\n"
                                  "herbstclient rule fixedsize floating=on\n"
                                  "herbstclient floating on\n";
      std::filesystem::permissions(autostart, std::filesystem::perms::owner_all);
      return {"herbstluftwm", "--autostart", autostart};
    }
    case WindowManager::Enlightenment:
      // NOTE: with no profile of its own, Enlightenment starts its first-run wizard; the
      // "standard" profile it ships (a title bar and close box on each window, a shelf at the
      // bottom) is copied into the private HOME instead. Its message bus needs a session bus.
      return {"dbus-run-session", "--", "env", "E_CONF_PROFILE=standard", "enlightenment_start"};
    case WindowManager::NoManager:
      break;
  }
  return {};
}

// Keeps the window manager's files and its session bus away from the user's own.
std::vector<std::string> ManagerEnvironment(const std::string& home) {
  // TMPDIR too: Enlightenment's efreetd writes a log of its own there, which in /tmp would
  // outlast the session.
  return {"HOME=" + home,
          "TMPDIR=" + home,
          "XDG_CONFIG_HOME=" + home + "/config",
          "XDG_CACHE_HOME=" + home + "/cache",
          "XDG_DATA_HOME=" + home + "/data",
          "XDG_RUNTIME_DIR=" + home,
          "XDG_CONFIG_DIRS=/etc/xdg",
          "DBUS_SESSION_BUS_ADDRESS=",
          "SESSION_MANAGER=",
          "NO_AT_BRIDGE=1"};
}

// Whether a manager has announced itself and takes the root's map and configure requests.
// NOTE: Enlightenment announces itself while still setting up: the redirection tells.
bool WindowManagerRunning(Display* x) {
  XWindowAttributes root{};
  return !LongProperty(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK").empty() &&
         XGetWindowAttributes(x, DefaultRootWindow(x), &root) &&
         (root.all_event_masks & SubstructureRedirectMask) != 0;
}

bool Viewable(Display* x, Window window) {
  XWindowAttributes state{};
  return XGetWindowAttributes(x, window, &state) && state.map_state == IsViewable;
}

// Whether the manager maps a window of ours, as it will the programs'.
// NOTE: openbox holds back, for ten seconds, a window mapped in the moment after it announced
// itself; mapped again, the window shows at once. Programs under test start after this.
bool ManagesWindows(Display* x) {
  XSetWindowAttributes attributes{};
  const Window probe = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 64, 64, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, 0, &attributes);
  bool mapped = false;
  for (int attempt = 0; attempt < 60 && !mapped; ++attempt) {
    XUnmapWindow(x, probe);
    XMapWindow(x, probe);
    mapped = WaitUntil([&] { return Viewable(x, probe); }, 300ms);
  }
  XDestroyWindow(x, probe);
  XSync(x, False);
  return mapped;
}

bool StartWindowManager(XSession& session, WindowManager manager, bool wait, std::string& error) {
  std::string home = (std::filesystem::temp_directory_path() / "zirkulon-wm-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) return error = "cannot make a private HOME", false;
  session.home = home;
  const std::vector<std::string> command = ManagerCommand(manager, session.home);
  if (command.empty()) {
    return error =
               "no settings to start the window manager with (openbox: /etc/xdg/openbox/"
               "rc.xml missing or without <focusNew>yes</focusNew>)",
           false;
  }
  session.window_manager =
      Spawn(command, EnvironmentFor(session.display, ManagerEnvironment(session.home)),
            session.home + "/manager.log", /*own_group=*/true);
  if (session.window_manager < 0) return error = "cannot start the window manager", false;
  if (!wait) return true;
  const bool announced =
      WaitUntil([&] { return WindowManagerRunning(session.x); }, 20s) && ManagesWindows(session.x);
  if (!announced) error = "the window manager did not start; see " + session.home + "/manager.log";
  return announced;
}

void End(pid_t& pid) {
  if (pid <= 0) return;
  SignalProcess(pid, SIGTERM);
  if (WaitForExit(pid, 3s) == -1) waitpid(pid, nullptr, 0);
  pid = -1;
}

// Ends a process started in a group of its own, and whatever it started in that group.
// Whether a process of the group other than its leader still runs (a zombie does not).
bool OthersRunIn(pid_t group) {
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(process.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid pgrp ...: the name may hold spaces and parentheses.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    long parent = 0, process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z' &&
        std::stol(name) != group) {
      return true;
    }
  }
  return false;
}

void EndGroup(pid_t& leader) {
  if (leader <= 1) return;
  kill(-leader, SIGTERM);
  kill(-leader, SIGCONT);  // a stopped group hears SIGTERM only once continued
  // NOTE: the leader stays unreaped until the group is gone, so its number cannot be reused
  // by another process while we signal the group.
  siginfo_t info{};
  // NOTE: the whole group, not the leader alone: a bus the manager started, killed as it ends on
  // SIGTERM, leaves its socket in /tmp (dbus-*).
  WaitUntil(
      [&] {
        info.si_pid = 0;
        return (waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == leader) &&
               !OthersRunIn(leader);
      },
      3s);
  kill(-leader, SIGKILL);  // stragglers that did not end on SIGTERM
  waitpid(leader, nullptr, 0);
  leader = -1;
}

// The processes whose environment names `home` as HOME: those the window manager started that
// left its process group (Enlightenment's efreetd, in a session of its own, which lingers some
// seconds after Enlightenment and writes its caches into that HOME meanwhile).
std::vector<pid_t> ProcessesWithHome(const std::string& home) {
  std::vector<pid_t> found;
  const std::string entry = "HOME=" + home;
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(process.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environment, variable, '\0');) {
      if (variable == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// Ends them, so that nothing of the session is left running or writing into its HOME.
void EndStragglers(const std::string& home) {
  for (const pid_t pid : ProcessesWithHome(home)) SignalProcess(pid, SIGTERM);
  if (!WaitUntil([&] { return ProcessesWithHome(home).empty(); }, 3s)) {
    for (const pid_t pid : ProcessesWithHome(home)) SignalProcess(pid, SIGKILL);
  }
}

std::string Title(Display* x, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(x, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

Window Search(Display* x, Window window, const std::string& title) {
  if (Title(x, window) == title) return window;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(x, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = Search(x, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

// Xlib's default handler ends the process; a window that vanishes under a request is normal here.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool InstalledProgram(const char* program) {
  return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

std::string WindowManagerMissing(WindowManager manager) {
  if (manager != WindowManager::Enlightenment) return "";
  for (const char* program : {"enlightenment_start", "dbus-run-session"}) {
    if (!InstalledProgram(program)) {
      return std::string(program) + " is not installed (./dev.sh test installs enlightenment)";
    }
  }
  return "";
}

bool StartXSession(XSession& session, bool with_window_manager, std::string& error) {
  XSessionSetup setup;
  if (with_window_manager) setup.manager = WindowManager::Openbox;
  return StartXSession(session, setup, error);
}

bool StartXSession(XSession& session, const XSessionSetup& setup, std::string& error) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return error = "pipe failed", false;
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  // Xvfb writes the display number it picked to this descriptor, once it accepts clients.
  std::vector<std::string> command{"Xvfb",      "-displayfd", std::to_string(pipe_fds[1]),
                                   "-nolisten", "tcp",        "-noreset"};
  for (std::size_t screen = 0; screen < setup.screens.size(); ++screen) {
    command.insert(command.end(), {"-screen", std::to_string(screen), setup.screens[screen]});
  }
  command.insert(command.end(), setup.server_options.begin(), setup.server_options.end());
  session.xvfb = Spawn(command, EnvironmentFor(""), "/dev/null");
  close(pipe_fds[1]);
  if (session.xvfb < 0) return close(pipe_fds[0]), error = "cannot start Xvfb", false;
  // NOTE: read up to the newline: Xvfb dies if the pipe closes between its writes.
  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 15000) == 1 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  const bool answered = c == '\n' && !number.empty();
  if (!answered) return StopXSession(session), error = "Xvfb did not start", false;
  session.display = ":" + number;
  GuardDisplay(number, session.xvfb);
  XSetErrorHandler(IgnoreXErrors);
  for (int attempt = 0; attempt < 50 && session.x == nullptr; ++attempt) {
    session.x = XOpenDisplay(session.display.c_str());
    if (session.x == nullptr) std::this_thread::sleep_for(20ms);
  }
  if (session.x == nullptr) {
    StopXSession(session);
    return error = "cannot connect to Xvfb on " + session.display, false;
  }
  if (setup.manager != WindowManager::NoManager &&
      !StartWindowManager(session, setup.manager, setup.wait_for_manager, error)) {
    return StopXSession(session), false;
  }
  return true;
}

bool StartWindowManagerOn(XSession& session, WindowManager manager, std::string& error) {
  return StartWindowManager(session, manager, /*wait=*/true, error);
}

void PauseWindowManager(XSession& session, bool paused) {
  if (session.window_manager > 1) kill(-session.window_manager, paused ? SIGSTOP : SIGCONT);
}

void Disconnect(XSession& session) {
  if (session.x) XCloseDisplay(session.x);
  session.x = nullptr;
}

void StopXSession(XSession& session) {
  if (session.x) XCloseDisplay(session.x);
  session.x = nullptr;
  EndGroup(session.window_manager);
  const pid_t server = session.xvfb;
  End(session.xvfb);
  // NOTE: a server a test killed (SIGKILL) leaves its lock and socket behind.
  if (!session.display.empty()) RemoveDisplayLeftovers(session.display.substr(1), server);
  if (!session.home.empty()) {
    EndStragglers(session.home);
    std::error_code ignored;
    std::filesystem::remove_all(session.home, ignored);
  }
  session.home.clear();
}

pid_t StartProgram(const std::string& path, const std::string& display,
                   const std::string& stderr_path) {
  return StartCommand({path}, display, stderr_path);
}

pid_t StartCommand(const std::vector<std::string>& argv, const std::string& display,
                   const std::string& stderr_path) {
  return Spawn(argv, EnvironmentFor(display), stderr_path);
}

void SignalProcess(pid_t pid, int signal) {
  if (pid > 0) kill(pid, signal);
}

bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return pid > 0 &&
         waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return -1;
  const auto give_up = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= give_up) {
      SignalProcess(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Window FindWindowByTitle(Display* x, const std::string& title, std::chrono::milliseconds limit,
                         bool viewable) {
  const auto give_up = Clock::now() + limit;
  for (;;) {
    XSync(x, False);
    Window found = 0;
    for (int screen = 0; screen < ScreenCount(x) && !found; ++screen) {
      found = Search(x, RootWindow(x, screen), title);
    }
    if (found) {
      XWindowAttributes attributes;
      if (!viewable ||
          (XGetWindowAttributes(x, found, &attributes) && attributes.map_state == IsViewable)) {
        return found;
      }
    }
    if (Clock::now() >= give_up) return 0;
    std::this_thread::sleep_for(20ms);
  }
}

Window TopLevelOf(Display* x, Window window) {
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
}

Point RootPosition(Display* x, Window window) {
  Window child;
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
  return {root_x, root_y};
}

Point OuterCorner(Display* x, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, TopLevelOf(x, window), &attributes);
  // NOTE: a compositing manager may draw the title bar outside its top-level window, which is
  // then only the client area's size (Enlightenment): its extents say where that begins.
  const std::vector<long> extents = LongProperty(x, window, "_NET_FRAME_EXTENTS", 4);
  if (extents.size() != 4) return {attributes.x, attributes.y};
  const Point client = RootPosition(x, window);
  return {std::min(attributes.x, client.x - static_cast<int>(extents[0])),
          std::min(attributes.y, client.y - static_cast<int>(extents[2]))};
}

std::vector<long> LongProperty(Display* x, Window window, const char* name, long most) {
  Atom type;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  const Atom property = XInternAtom(x, name, False);
  if (XGetWindowProperty(x, window, property, 0, most, False, AnyPropertyType, &type, &format,
                         &count, &left, &data) == Success &&
      format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

std::vector<std::string> AtomNames(Display* x, Window window, const char* name) {
  std::vector<std::string> names;
  for (const long atom : LongProperty(x, window, name)) {
    char* text = XGetAtomName(x, static_cast<Atom>(atom));
    names.emplace_back(text ? text : "");
    if (text) XFree(text);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Pixel> Screenshot(Display* x, Window window, int left, int top, int width, int height) {
  XImage* image = XGetImage(x, window, left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, window, &attributes);
  // The colour of each pixel value, from the window's colormap: what the server shows.
  std::unordered_map<unsigned long, Pixel> colours;
  std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
  unsigned long last_value = ~0ul;
  Pixel last_colour = 0;
  for (int y = 0; y < height; ++y) {
    for (int x_ = 0; x_ < width; ++x_) {
      const unsigned long value = XGetPixel(image, x_, y);
      if (value == last_value) {  // most pixels are black, in long runs
        pixels[static_cast<std::size_t>(y) * width + x_] = last_colour;
        continue;
      }
      auto known = colours.find(value);
      if (known == colours.end()) {
        XColor colour{};
        colour.pixel = value;
        XQueryColor(x, attributes.colormap, &colour);
        const Pixel shown =
            0xFF000000u | (colour.red >> 8) << 16 | (colour.green >> 8) << 8 | colour.blue >> 8;
        known = colours.emplace(value, shown).first;
      }
      pixels[static_cast<std::size_t>(y) * width + x_] = known->second;
      last_value = value;
      last_colour = known->second;
    }
  }
  XDestroyImage(image);
  return pixels;
}

std::vector<unsigned long> PixelValues(Display* x, Window window, int left, int top, int width,
                                       int height) {
  XImage* image = XGetImage(x, window, left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<unsigned long> values(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x_ = 0; x_ < width; ++x_) {
      values[static_cast<std::size_t>(y) * width + x_] = XGetPixel(image, x_, y);
    }
  }
  XDestroyImage(image);
  return values;
}

int ScreenOf(Display* x, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x, window, &attributes)) return -1;
  return XScreenNumberOfScreen(attributes.screen);
}

void SendCloseRequest(Display* x, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
}

// Whether the event is the window's answer to the ping with `stamp`: sent back to the root.
bool IsPong(const XEvent& event, Window window, long stamp, Atom ping) {
  return event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
         event.xclient.data.l[1] == stamp && static_cast<Window>(event.xclient.data.l[2]) == window;
}

bool PingAnswered(Display* x, Window window, long stamp, std::chrono::milliseconds limit,
                  void (*keep_polling)()) {
  const Window root = DefaultRootWindow(x);
  XSelectInput(x, root, SubstructureNotifyMask);
  const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
  const bool answered = WaitUntil(
      [&] {
        keep_polling();
        XEvent seen;
        while (XCheckTypedWindowEvent(x, root, ClientMessage, &seen)) {
          if (IsPong(seen, window, stamp, ping)) return true;
        }
        return false;
      },
      limit);
  XSelectInput(x, root, NoEventMask);
  return answered;
}

std::string WindowClass(Display* x, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(x, window, &hint)) return "";
  std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" +
                     (hint.res_class ? hint.res_class : "");
  XFree(hint.res_name);
  XFree(hint.res_class);
  return both;
}

Size WindowSize(Display* x, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, window, &attributes);
  return {attributes.width, attributes.height};
}

SizeHints NormalSizeHints(Display* x, Window window) {
  XSizeHints hints{};
  long supplied = 0;
  SizeHints result{};
  if (!XGetWMNormalHints(x, window, &hints, &supplied)) return result;
  if (hints.flags & PMinSize) result.minimum = {hints.min_width, hints.min_height};
  if (hints.flags & PMaxSize) result.maximum = {hints.max_width, hints.max_height};
  return result;
}

void MoveWindow(Display* x, Window window, int root_x, int root_y) {
  XMoveWindow(x, window, root_x, root_y);
  XSync(x, False);
}

Window Cover(Display* x, int root_x, int root_y, int width, int height) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // not the window manager's to place or frame
  attributes.background_pixel = WhitePixel(x, DefaultScreen(x));
  const Window cover =
      XCreateWindow(x, DefaultRootWindow(x), root_x, root_y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(x, cover);
  XSync(x, False);
  return cover;
}

void DestroyWindow(Display* x, Window window) {
  XDestroyWindow(x, window);
  XSync(x, False);
}

Window OpenOtherWindow(Display* x, int root_x, int root_y, int width, int height) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(x, DefaultScreen(x));
  attributes.event_mask = StructureNotifyMask;
  const Window other =
      XCreateWindow(x, DefaultRootWindow(x), root_x, root_y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  XSizeHints hints{};
  hints.flags = USPosition;
  hints.x = root_x;
  hints.y = root_y;
  XSetWMNormalHints(x, other, &hints);
  XStoreName(x, other, "Other");
  XMapRaised(x, other);
  WaitUntil([&] { return Viewable(x, other); }, 10s);
  return other;
}

void ClickAt(Display* x, int root_x, int root_y) {
  XTestFakeMotionEvent(x, DefaultScreen(x), root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(x, Button1, True, CurrentTime);
  XTestFakeButtonEvent(x, Button1, False, CurrentTime);
  XSync(x, False);
}

void PressKeyChord(Display* x, const char* modifier, const char* key) {
  const KeyCode held = XKeysymToKeycode(x, XStringToKeysym(modifier));
  const KeyCode pressed = XKeysymToKeycode(x, XStringToKeysym(key));
  XTestFakeKeyEvent(x, held, True, CurrentTime);
  XTestFakeKeyEvent(x, pressed, True, CurrentTime);
  XTestFakeKeyEvent(x, pressed, False, CurrentTime);
  XTestFakeKeyEvent(x, held, False, CurrentTime);
  XSync(x, False);
}

bool HasFocus(Display* x, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  // The focus may sit on the window or on a window inside it.
  for (Window w = focus; w != 0;) {
    if (w == window) return true;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    w = parent;
  }
  return false;
}

namespace {

void SendToRoot(Display* x, Window window, const char* message, long a, long b, long c) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = 2;  // _NET_WM_STATE's source: a pager, acting for the user
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(x);
}

}  // namespace

void RequestWindowState(Display* x, Window window, const char* state, const char* second_state) {
  constexpr long Add = 1;
  const long second = second_state ? static_cast<long>(XInternAtom(x, second_state, False)) : 0;
  SendToRoot(x, window, "_NET_WM_STATE", Add, static_cast<long>(XInternAtom(x, state, False)),
             second);
}

void RequestCloseThroughWindowManager(Display* x, Window window) {
  // data.l[0] is the timestamp, data.l[1] the source: 2, a pager acting for the user.
  SendToRoot(x, window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
}

void WatchForMappedWindows(Display* x) {
  for (int screen = 0; screen < ScreenCount(x); ++screen) {
    XSelectInput(x, RootWindow(x, screen), SubstructureNotifyMask);
  }
  XSync(x, False);
}

int MappedWindowsSeen(Display* x) {
  XSync(x, False);
  int mapped = 0;
  XEvent event;
  while (XCheckTypedEvent(x, MapNotify, &event)) ++mapped;
  return mapped;
}

void AnnounceWindowManager(Display* x) {
  const Window root = DefaultRootWindow(x);
  const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
  for (const Window window : {root, check}) {
    XChangeProperty(x, window, XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
  }
  const Atom supported[] = {XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False),
                            XInternAtom(x, "_NET_ACTIVE_WINDOW", False)};
  XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported), 2);
  XSync(x, False);
}

void SetRootProperty(Display* x, const char* name, long value) {
  XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, name, False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
}

void SetResources(Display* x, const char* text) {
  const Window root = RootWindow(x, 0);
  if (text == nullptr) {
    XDeleteProperty(x, root, XA_RESOURCE_MANAGER);
  } else {
    XChangeProperty(x, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(std::strlen(text)));
  }
  XSync(x, False);
}

pid_t StartCommandWithEnvironment(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& stderr_path) {
  return Spawn(argv, environment, stderr_path);
}

std::vector<long> SharedMemoryIdsMadeBy(pid_t pid) {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // the column names
  std::vector<long> ids;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, size = 0;
    std::string permissions;
    pid_t creator = 0;
    if (fields >> key >> id >> permissions >> size >> creator && creator == pid) ids.push_back(id);
  }
  return ids;
}

int SharedMemoryMadeBy(pid_t pid) { return static_cast<int>(SharedMemoryIdsMadeBy(pid).size()); }
