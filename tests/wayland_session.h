// A private Wayland compositor for end-to-end tests and benchmarks: weston from the distribution,
// either on its x11 backend inside a private Xvfb (with an input seat; its X window shows the
// output pixel for pixel and takes input from that X server) or headless (no seat at all).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/x11_session.h"

// weston's output, in pixels.
inline constexpr int WestonOutputWidth = 1024;
inline constexpr int WestonOutputHeight = 640;

struct WaylandSession {
  XSession x;  // only with the x11 backend
  pid_t weston = -1;
  std::string runtime_dir;  // private, mode 0700: weston's socket lives here
  std::string socket;       // the WAYLAND_DISPLAY that names it
};

// Starts weston on the x11 backend (`with_seat`) or headless, in a private XDG_RUNTIME_DIR, and
// waits until it serves clients; the reason in `error` on failure. `debug` opens weston's debug
// streams (weston-debug), such as its timeline of repaints.
bool StartWeston(WaylandSession& session, bool with_seat, std::string& error, bool debug = false);
// Ends weston (and its Xvfb) and removes the runtime directory.
void StopWeston(WaylandSession& session);

// This process's environment for a program on the session: no DISPLAY, WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR naming the compositor, no SDL driver override; then `changes` ("NAME=value"
// replaces, "NAME" alone removes).
std::vector<std::string> WaylandEnvironment(const WaylandSession& session,
                                            const std::vector<std::string>& changes = {});
// Starts `path` on the session, stderr into `stderr_path`.
pid_t StartOnWayland(const WaylandSession& session, const std::string& path,
                     const std::string& stderr_path);

// weston's whole output as the back buffer stores pixels (x11 backend only).
std::vector<Pixel> OutputScreenshot(const WaylandSession& session);
// Where the demo's screen area sits on the output: the one ScreenWidth x ScreenHeight rectangle
// whose pixels are all exactly black or green. None while there is not exactly one.
std::optional<Point> FindScreenArea(const std::vector<Pixel>& output);
// The screen area's pixels, cut out of an output screenshot.
std::vector<Pixel> ScreenAreaPixels(const std::vector<Pixel>& output, Point area);
// The point a user clicks to close the window whose screen area is at `area`: the close box,
// the last button of the decorations' title bar above the area.
Point CloseBoxOf(Point area);
// Where the pointer waits between clicks: weston draws it into its output, and there, on the
// panel's clock, it covers no screen area and starts nothing when a click goes astray.
inline constexpr Point PointerRest{WestonOutputWidth - 1, 0};
// Moves the X pointer, and so weston's, to that point of the output.
void MovePointer(const WaylandSession& session, Point to);
// A left click at that point of the output, as a user's (through XTest).
void ClickAt(const WaylandSession& session, Point at);
