// A private Wayland compositor for end-to-end tests and benchmarks, from the distribution:
// weston (its x11 backend inside a private Xvfb, whose screen shows the output pixel for pixel
// and whose input it takes, or headless without a seat), sway, cage and labwc headless
// (screenshots through grim, run as an unprivileged user when we are root), mutter nested on
// Xvfb, and KWin on its virtual output (screenshots through its ScreenShot2 D-Bus call) or,
// where that renders without OpenGL (KWin 6 without a render node), nested on Xvfb.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x11/x11_session.h"

// weston's output, in logical pixels (times the scale on its X window).
inline constexpr int WestonOutputWidth = 1024;
inline constexpr int WestonOutputHeight = 640;

enum class Compositor { Weston, Sway, Cage, Mutter, Kwin, Labwc };

// What to start.
struct CompositorSetup {
  Compositor compositor = Compositor::Weston;
  int scale = 1;          // the output's scale
  int scale_120 = 0;      // sway, KWin, labwc: a fractional output scale in 120ths instead
  bool with_seat = true;  // weston only: its x11 backend; else headless, with no seat at all
  bool debug = false;     // weston only: its debug streams (weston-debug), such as the timeline
  // weston only: where its log goes instead of stderr (a file or a FIFO), with the protocol dump
  // of every client (its proto scope) from its start on.
  std::string protocol_log;
};

struct WaylandSession {
  XSession x;  // weston's x11 backend, mutter's nested window and KWin's (KWin 6) live on it
  Compositor compositor = Compositor::Weston;
  int scale = 1;
  int scale_120 = 0;        // as set up; 0 for a whole scale
  pid_t server = -1;        // the compositor itself
  pid_t bus = -1;           // mutter's and KWin's private session bus
  std::string runtime_dir;  // private, mode 0700: the compositor's socket lives here
  std::string socket;       // the WAYLAND_DISPLAY that names it
  std::string ipc_socket;   // sway's, for swaymsg
  int output_width = 0, output_height = 0;  // of a screenshot, in pixels
  // KWin, once it serves: why its last screenshot did not come ("" when it came), the D-Bus
  // error of ScreenShot2 or, nested, that its window does not show on the Xvfb.
  std::string screenshot_error;
};

// The compositor's name as a user knows it ("weston", "sway").
const char* CompositorName(Compositor compositor);
// Why the compositor cannot run here (its program is not installed), or "" when it can.
std::string CompositorMissing(Compositor compositor);
// The session's output scale in 120ths.
int Scale120(const WaylandSession& session);
// The device size of the screen area at the session's scale: round(640 x scale) x
// round(480 x scale).
int AreaWidth(const WaylandSession& session);
int AreaHeight(const WaylandSession& session);
// Whether the running compositor offers wp_fractional_scale_v1 and wp_viewporter.
bool OffersFractionalScaling(const WaylandSession& session);
// Whether the compositor answers on its socket and offers windows.
bool CompositorServing(const WaylandSession& session);

// Starts the compositor in a private XDG_RUNTIME_DIR and waits until it serves clients (and,
// with an X window, shows its output); the reason in `error` on failure.
bool StartCompositor(WaylandSession& session, const CompositorSetup& setup, std::string& error);
// weston on its x11 backend (`with_seat`) or headless.
bool StartWeston(WaylandSession& session, bool with_seat, std::string& error, bool debug = false);
// Ends the compositor (and its Xvfb and bus) and removes the runtime directory.
void StopCompositor(WaylandSession& session);
inline void StopWeston(WaylandSession& session) { StopCompositor(session); }

// This process's environment for a program on the session: no DISPLAY, WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR naming the compositor, no SDL driver override; then `changes` ("NAME=value"
// replaces, "NAME" alone removes).
std::vector<std::string> WaylandEnvironment(const WaylandSession& session,
                                            const std::vector<std::string>& changes = {});
// Starts `path` on the session, stderr into `stderr_path`.
pid_t StartOnWayland(const WaylandSession& session, const std::string& path,
                     const std::string& stderr_path);

// The compositor's whole output as the back buffer stores pixels, output_width x output_height;
// empty where it cannot be had (headless weston).
std::vector<Pixel> OutputScreenshot(const WaylandSession& session);
// Where the demo's screen area sits on the output: the one AreaWidth x AreaHeight rectangle
// whose pixels are all exactly black or green (on cage, the output's top-left one, the rest
// being black). None while there is not one.
std::optional<Point> FindScreenArea(const WaylandSession& session,
                                    const std::vector<Pixel>& output);
// The screen area's 640 x 480 pixels; empty unless every device pixel of the area is exactly
// its nearest screen pixel (the one under its centre; at a whole scale N, every screen pixel an
// N x N block), which no blending scaling gives.
std::vector<Pixel> ScreenAreaPixels(const WaylandSession& session, const std::vector<Pixel>& output,
                                    Point area);
// The point a user clicks to close the window whose screen area is at `area`: the close box,
// the last button of libdecor's title bar above the area (weston, mutter).
Point CloseBoxOf(const WaylandSession& session, Point area);
// Where the pointer waits between clicks: on weston's panel clock it covers no screen area
// and starts nothing when a click goes astray.
Point PointerRest(const WaylandSession& session);
// Moves the X pointer, and so the compositor's, to that point of the output (x11 backends).
void MovePointer(const WaylandSession& session, Point to);
// A left click at that point of the output, as a user's (through XTest).
void ClickAt(const WaylandSession& session, Point at);
// Asks the compositor to close the demo's window as its own key or command does: swaymsg kill
// on sway, Alt+F4 on mutter. False where it has none (weston, cage).
bool CloseThroughCompositor(const WaylandSession& session, const std::string& app_id);
// sway's tree, as swaymsg -t get_tree prints it (JSON); "" elsewhere.
std::string SwayTree(const WaylandSession& session);
