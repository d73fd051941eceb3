// The private X server behind the end-to-end tests and benchmarks. Only Xlib and POSIX: the
// programs under test are separate processes, seen only through the X server, as a user sees them.
#include <X11/Xlib.h>
// Xlib first: the project header only names its types.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tests/x11_session.h"

// Runs a throwaway X server and a window manager as child processes, and acts on other programs'
// windows through one Xlib connection. StartXSession fills an XSession in order: server, display
// name, connection, window manager; StopXSession undoes it and also serves as the cleanup when a
// start fails halfway. Programs are then started against session.display, and the window helpers
// find, measure, capture or close what they show through session.x. Every child comes from Spawn,
// and -1 stands for no process throughout. X requests are asynchronous, so helpers that change
// something flush or sync before returning.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a process with stdin and stdout on /dev/null; descriptors without close-on-exec are
// inherited, which is how Xvfb gets its -displayfd pipe.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& stderr_path) {
  // These arrays only borrow the strings' storage, so argv and environment must stay unchanged
  // until the spawn call returns. Both lists need the closing null pointer.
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
  pid_t pid = -1;
  // posix_spawnp returns an error number and does not promise a usable pid on failure, hence the
  // reset to -1. A bare name such as "openbox" is looked up in this process's PATH, not in the one
  // passed in `environment`.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The environment of this process, with DISPLAY replaced and SDL's driver choice left out.
std::vector<std::string> EnvironmentFor(const std::string& display) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    // The lengths include the equals sign, so only these exact names are dropped. WAYLAND_DISPLAY
    // goes too, or a program that speaks Wayland could open its window on the desktop's compositor
    // instead of this server.
    if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0 ||
        std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0) {
      continue;
    }
    environment.emplace_back(*e);
  }
  environment.push_back("DISPLAY=" + display);
  return environment;
}

// Resets the caller's pid to -1, so a second call does nothing and cannot signal an unrelated
// process that was later given the same number.
void End(pid_t& pid) {
  if (pid <= 0) return;
  SignalProcess(pid, SIGTERM);
  if (WaitForExit(pid, 3s) == -1) waitpid(pid, nullptr, 0);
  pid = -1;
}

// Window managers that follow the EWMH convention set this property on the root window once they
// are in charge.
bool WindowManagerRunning(Display* x) {
  return !LongProperty(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK").empty();
}

std::string Title(Display* x, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(x, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// Depth first, the window itself before its children. It has to recurse because a window manager
// may put the client window inside a frame. A window that vanishes meanwhile fails its query and
// counts as having no children.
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

bool StartXSession(XSession& session, bool with_window_manager, std::string& error) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return error = "pipe failed", false;
  // Only the read end is closed on exec; Xvfb must inherit the write end.
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  // Xvfb writes the display number it picked to this descriptor, once it accepts clients.
  session.xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                        "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                       EnvironmentFor(""), "/dev/null");
  // With our copy of the write end closed, a dying Xvfb ends the read at once instead of leaving
  // it to the poll timeout.
  close(pipe_fds[1]);
  if (session.xvfb < 0) return close(pipe_fds[0]), error = "cannot start Xvfb", false;
  // NOTE: read up to the newline: Xvfb dies if the pipe closes between its writes.
  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 15000) == 1 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  // `c` holds the last byte read, so an early end of file or a timeout leaves something other than
  // a newline. The bytes "9", "9", newline give number "99" and display ":99".
  const bool answered = c == '\n' && !number.empty();
  if (!answered) return StopXSession(session), error = "Xvfb did not start", false;
  session.display = ":" + number;
  // The handler is process-wide and stays installed after the session ends. Failed requests then
  // show only in return values, which is why the helpers below check them or start from zeroed
  // results.
  XSetErrorHandler(IgnoreXErrors);
  for (int attempt = 0; attempt < 50 && session.x == nullptr; ++attempt) {
    session.x = XOpenDisplay(session.display.c_str());
    if (session.x == nullptr) std::this_thread::sleep_for(20ms);
  }
  if (session.x == nullptr) {
    StopXSession(session);
    return error = "cannot connect to Xvfb on " + session.display, false;
  }
  if (with_window_manager) {
    session.window_manager =
        Spawn({"openbox", "--sm-disable"}, EnvironmentFor(session.display), "/dev/null");
    const auto give_up = Clock::now() + 15s;
    while (!WindowManagerRunning(session.x) && Clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    if (!WindowManagerRunning(session.x)) {
      return StopXSession(session), error = "openbox did not start", false;
    }
  }
  return true;
}

// Disconnects first, because Xlib ends the process by default when its server goes away under an
// open connection. Members still at their initial values are skipped, so a partly started session
// can be passed.
void StopXSession(XSession& session) {
  if (session.x) XCloseDisplay(session.x);
  session.x = nullptr;
  End(session.window_manager);
  End(session.xvfb);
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

int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return -1;
  const auto give_up = Clock::now() + limit;
  int status = 0;
  // waitpid also reaps the child, so its status can be collected only once.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= give_up) {
      SignalProcess(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  // A death by signal is reported as a shell does: SIGSEGV, 11, gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Window FindWindowByTitle(Display* x, const std::string& title, std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  for (;;) {
    XSync(x, False);
    if (Window found = Search(x, DefaultRootWindow(x), title)) {
      XWindowAttributes attributes;
      // Viewable means that the window and all its ancestors are mapped; a window that exists but
      // is not yet shown keeps the loop waiting. The time limit is checked after the search, so
      // even a zero limit gets one look.
      if (XGetWindowAttributes(x, found, &attributes) && attributes.map_state == IsViewable) {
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
  // Translates the window's own origin, since the position in its attributes is relative to its
  // parent, which may be a frame.
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
  return {root_x, root_y};
}

std::vector<long> LongProperty(Display* x, Window window, const char* name) {
  Atom type;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  const Atom property = XInternAtom(x, name, False);
  // Reads at most 64 values; longer properties are cut off there.
  if (XGetWindowProperty(x, window, property, 0, 64, False, AnyPropertyType, &type, &format, &count,
                         &left, &data) == Success &&
      format == 32) {
    // Xlib hands over 32-bit items as an array of C longs, even where a long has 64 bits.
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

std::vector<Pixel> Screenshot(Display* x, Window window) {
  // The window must be viewable and the whole rectangle on screen, or the request fails and the
  // result is empty. Parts covered by other windows do not reliably hold this window's pixels.
  XImage* image = XGetImage(x, window, 0, 0, ScreenWidth, ScreenHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<Pixel> pixels(ScreenPixelCount);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x_ = 0; x_ < ScreenWidth; ++x_) {
      const unsigned long p = XGetPixel(image, x_, y);
      // Shifts each channel down by its mask's trailing zeros. With a red mask of 0xFF0000 the
      // shift is 16, so 0x123456 yields red 0x12 and ends up as 0xFF123456. This needs nonzero
      // masks and eight-bit channels.
      const Pixel red = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const Pixel green = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const Pixel blue = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      pixels[y * ScreenWidth + x_] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
  XDestroyImage(image);
  return pixels;
}

void SendCloseRequest(Display* x, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, so pass the
  // program's own window, not the frame from TopLevelOf. Nothing here waits for the program to
  // react.
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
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
  // Only fields whose flag is set carry a meaning; the others stay {0, 0}.
  if (hints.flags & PMinSize) result.minimum = {hints.min_width, hints.min_height};
  if (hints.flags & PMaxSize) result.maximum = {hints.max_width, hints.max_height};
  return result;
}

void MoveWindow(Display* x, Window window, int root_x, int root_y) {
  XMoveWindow(x, window, root_x, root_y);
  // Under a window manager the move is redirected to it as a request, so the window may still be
  // at its old place when this returns.
  XSync(x, False);
}

Window Cover(Display* x, int root_x, int root_y, int width, int height) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // not the window manager's to place or frame
  // The server paints this background itself, so the cover needs no drawing or event handling.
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

// Unlike StartCommand this filters and adds nothing, so a program that needs the X server must be
// given DISPLAY in `environment`.
pid_t StartCommandWithEnvironment(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& stderr_path) {
  return Spawn(argv, environment, stderr_path);
}
