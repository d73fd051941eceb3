// A private X server for end-to-end tests and benchmarks: Xvfb on a free display, optionally
// a window manager, the demo programs started against it, and what a user sees of their window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/common/screen_buffer.h"

using namespace std::chrono_literals;

// Xlib's types, named here without Xlib's header, whose macros (None, Bool, Status) clash
// with test frameworks.
struct _XDisplay;
using Display = _XDisplay;
using Window = unsigned long;

struct XSession {
  pid_t xvfb = -1;
  pid_t window_manager = -1;
  std::string display;  // ":N"
  Display* x = nullptr;
};

// Starts Xvfb (and openbox, when asked) and connects to it; the reason in `error` on failure.
bool StartXSession(XSession& session, bool with_window_manager, std::string& error);
// Disconnects and ends the server and window manager.
void StopXSession(XSession& session);

// Starts `path` with DISPLAY set to `display` (no SDL driver override), stderr into `stderr_path`.
pid_t StartProgram(const std::string& path, const std::string& display,
                   const std::string& stderr_path);
// The same for a whole command line, such as a program under valgrind.
pid_t StartCommand(const std::vector<std::string>& argv, const std::string& display,
                   const std::string& stderr_path);
// Sends `signal` to the process; does nothing for a pid that names no single process (<= 0),
// which kill() would take as every process or a whole group.
void SignalProcess(pid_t pid, int signal);
// The exit status once it has exited, or -1 if it still runs after `limit` (then it is killed)
// or was never started.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// The client window with that title (WM_NAME), waiting up to `limit`; 0 if none appears.
Window FindWindowByTitle(Display* x, const std::string& title, std::chrono::milliseconds limit);
// The window's top-level ancestor: the window manager's frame, or the window itself.
Window TopLevelOf(Display* x, Window window);
// Where a window's top-left corner is, in root coordinates.
struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};
Point RootPosition(Display* x, Window window);
// A 32-bit property as numbers, or empty when unset.
std::vector<long> LongProperty(Display* x, Window window, const char* name);
// The window's first ScreenWidth x ScreenHeight pixels as the back buffer stores them.
std::vector<Pixel> Screenshot(Display* x, Window window);
// Sends the close request a window manager sends for a close box: WM_DELETE_WINDOW.
void SendCloseRequest(Display* x, Window window);
// The window's inner size.
struct Size {
  int width, height;
  bool operator==(const Size&) const = default;
};
Size WindowSize(Display* x, Window window);
// The smallest and largest size the window asks the window manager for; {0, 0} where unset.
struct SizeHints {
  Size minimum, maximum;
};
SizeHints NormalSizeHints(Display* x, Window window);
// Asks for the window to be moved, as a user's drag would, and waits until the server has it.
void MoveWindow(Display* x, Window window, int root_x, int root_y);
// Puts a plain window of our own above everything in that rectangle; returns it.
Window Cover(Display* x, int root_x, int root_y, int width, int height);
void DestroyWindow(Display* x, Window window);

// Starts `argv` with exactly `environment` ("NAME=value" each) instead of this process's,
// stdin and stdout on /dev/null, stderr into `stderr_path`.
pid_t StartCommandWithEnvironment(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& stderr_path);
