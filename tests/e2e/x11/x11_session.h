// A private X server for end-to-end tests and benchmarks: Xvfb on a free display, in the depths
// and screens asked for, optionally a window manager, the demo programs started against it, and
// what a user sees of their window and does with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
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
  pid_t window_manager = -1;  // also the process group of what it started (a bus, its daemons)
  std::string display;        // ":N"
  std::string home;           // the window manager's private HOME, removed at the end
  Display* x = nullptr;
};

// The window managers the tests can run under; all are Debian packages.
enum class WindowManager {
  NoManager,
  Openbox,
  // openbox with Debian's settings but for focusNew: it gives no new window the focus, and
  // leaves it where it was unless the program asks to be activated.
  OpenboxNoFocusNew,
  Xfwm4,
  Fluxbox,
  I3,
  IceWm,
  Herbstluftwm,
  Enlightenment
};

// What the private X server offers.
struct XSessionSetup {
  // One Xvfb screen each, as WIDTHxHEIGHTxDEPTH.
  std::vector<std::string> screens{"1280x1024x24"};
  WindowManager manager = WindowManager::NoManager;
  // More of Xvfb's options, such as {"-extension", "MIT-SHM"} to leave an extension out.
  std::vector<std::string> server_options{};
  // Whether StartXSession waits until the manager has announced itself and maps windows; if
  // not, it returns once the manager is started, as a session's start-up file goes on.
  bool wait_for_manager = true;
};

// Whether Debian's package of `program` is installed: /usr/bin holds it, runnable.
bool InstalledProgram(const char* program);
// Why the manager cannot run here (a program it needs is not installed), or empty. Only for
// Enlightenment, which is optional; the other managers must be installed.
std::string WindowManagerMissing(WindowManager manager);
// Starts Xvfb and the window manager, connects to screen 0 and waits until the manager has
// announced itself; the reason in `error` on failure.
bool StartXSession(XSession& session, const XSessionSetup& setup, std::string& error);
// The same on one 24-bit screen, with openbox or without a window manager.
bool StartXSession(XSession& session, bool with_window_manager, std::string& error);
// Starts the window manager on a session whose server already runs and is connected (an X
// server started some other way); waits as StartXSession does. The reason in `error` on failure.
bool StartWindowManagerOn(XSession& session, WindowManager manager, std::string& error);
// Disconnects and ends the server and window manager.
void StopXSession(XSession& session);
// Stops (SIGSTOP) or continues (SIGCONT) the window manager and what it started, so that it
// acts on what it got meanwhile only when continued.
void PauseWindowManager(XSession& session, bool paused);
// Closes this process's connection to the server, before the server is made to go away.
void Disconnect(XSession& session);

// How long a test waits for a state that comes within a second or two on a quiet machine (a
// window, a frame, a focus, an exit): long enough for a machine many times over-committed, and
// never waited out when the state comes. Waits for something that must not happen stay short.
constexpr std::chrono::milliseconds StateDeadline = 60s;

// Calls `condition` every 10 ms until it holds or `limit` has passed; whether it held.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Starts `path` with DISPLAY set to `display` (no SDL driver override), stderr into `stderr_path`.
pid_t StartProgram(const std::string& path, const std::string& display,
                   const std::string& stderr_path);
// The same for a whole command line, such as a program under valgrind.
pid_t StartCommand(const std::vector<std::string>& argv, const std::string& display,
                   const std::string& stderr_path);
// Sends `signal` to the process; does nothing for a pid that names no single process (<= 0),
// which kill() would take as every process or a whole group.
void SignalProcess(pid_t pid, int signal);
// Whether the process has not exited yet; never waits.
bool StillRunning(pid_t pid);
// The exit status once it has exited, or -1 if it still runs after `limit` (then it is killed)
// or was never started.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// The viewable client window with that title (WM_NAME) on any screen, waiting up to `limit`;
// 0 if none appears. With `viewable` false, also one not (yet) mapped.
Window FindWindowByTitle(Display* x, const std::string& title, std::chrono::milliseconds limit,
                         bool viewable = true);
// The window's top-level ancestor: the window manager's frame, or the window itself.
Window TopLevelOf(Display* x, Window window);
// Where a window's top-left corner is, in root coordinates.
struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};
Point RootPosition(Display* x, Window window);
// The outer corner of the window's frame: where its top-level ancestor begins, border
// included, or further out where the manager's _NET_FRAME_EXTENTS say its frame is thicker.
Point OuterCorner(Display* x, Window window);
// The window's WM_CLASS as "instance/class", or empty when unset.
std::string WindowClass(Display* x, Window window);
// A 32-bit property as numbers (its first `most` of them), or empty when unset.
std::vector<long> LongProperty(Display* x, Window window, const char* name, long most = 64);
// An atom-list property (WM_PROTOCOLS) as the atoms' names, sorted; empty when unset.
std::vector<std::string> AtomNames(Display* x, Window window, const char* name);
// A rectangle of the window's pixels, row by row, in the colours the X server shows for them
// (looked up in the window's colormap), stored as the back buffer stores colours.
std::vector<Pixel> Screenshot(Display* x, Window window, int left = 0, int top = 0,
                              int width = ScreenWidth, int height = ScreenHeight);
// The same rectangle as the window's pixel values, as the X server stores them (no colormap).
std::vector<unsigned long> PixelValues(Display* x, Window window, int left = 0, int top = 0,
                                       int width = ScreenWidth, int height = ScreenHeight);
// The number of the X screen the window is on.
int ScreenOf(Display* x, Window window);
// Sends the close request a window manager sends for a close box: WM_DELETE_WINDOW.
void SendCloseRequest(Display* x, Window window);
// Pings the window as a window manager does (_NET_WM_PING with `stamp`) and waits up to `limit`
// for its answer on the root, while `keep_polling` runs; whether the answer came.
bool PingAnswered(Display* x, Window window, long stamp, std::chrono::milliseconds limit,
                  void (*keep_polling)());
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
// A plain managed window of our own, mapped and viewable, as another program's would be.
Window OpenOtherWindow(Display* x, int root_x, int root_y, int width, int height);
// Moves the pointer to that root position and clicks the first button there, as a user does.
void ClickAt(Display* x, int root_x, int root_y);
// Presses and releases a key with a modifier held ("Alt_L", "F11"), as a user does.
void PressKeyChord(Display* x, const char* modifier, const char* key);
// Whether the input focus is on the window or inside it.
bool HasFocus(Display* x, Window window);
// Asks the window manager to put the window into an EWMH state such as
// "_NET_WM_STATE_FULLSCREEN", as its key or menu would.
void RequestWindowState(Display* x, Window window, const char* state,
                        const char* second_state = nullptr);
// Asks the window manager to close the window (_NET_CLOSE_WINDOW), as its Close would.
void RequestCloseThroughWindowManager(Display* x, Window window);
// Announces a window manager on the root (_NET_SUPPORTING_WM_CHECK naming a window of ours,
// _NET_SUPPORTED) without taking any window in: what a program sees of a manager that announces
// itself before it has selected the root's redirection (Enlightenment does), still starting.
void AnnounceWindowManager(Display* x);
// Sets a 32-bit property of the root window, as a window manager keeps doing; not flushed.
void SetRootProperty(Display* x, const char* name, long value);
// Sets the desktop's resources, RESOURCE_MANAGER on screen 0's root, as xrdb and the desktops'
// settings daemons do ("Xft.dpi:\t192\n"); deletes them for null. Waits until the server has it.
void SetResources(Display* x, const char* text);
// From now on, notes every window mapped on any screen; MappedWindowsSeen counts them.
void WatchForMappedWindows(Display* x);
// How many windows were mapped since WatchForMappedWindows, by anyone.
int MappedWindowsSeen(Display* x);

// The System V shared-memory segments made by `pid` that still exist, removed or not: a
// program's image segments must be gone once it and the server have let go of them.
int SharedMemoryMadeBy(pid_t pid);
// Their ids.
// NOTE: a segment's creator is only a process number, which the system hands out again (after
// 32768 on many), so one made by an earlier process of the same number, still held by its own
// server, counts as well: whoever judges a process's segments notes those there before it.
std::vector<long> SharedMemoryIdsMadeBy(pid_t pid);

// Starts `argv` with exactly `environment` ("NAME=value" each) instead of this process's,
// stdin and stdout on /dev/null, stderr into `stderr_path`.
pid_t StartCommandWithEnvironment(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& stderr_path);
