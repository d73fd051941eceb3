// The X11 display path's state, shared by its files (connection, window, events, image, RandR):
// one connection, one window, one screen image. Only platform/x11 includes this.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "platform/common/monotonic_clock.h"
#include "platform/common/platform_report.h"
#include "platform/common/screen_buffer.h"
#include "platform/x11/x11_pacing.h"

// The atoms the path uses, interned once per connection.
struct X11Atoms {
  Atom wm_protocols, wm_delete_window, net_wm_ping, net_wm_pid, net_wm_name, utf8_string;
  Atom motif_wm_hints, net_supporting_wm_check, net_supported, net_active_window, wm_locale_name;
  Atom net_frame_extents, net_workarea;
};

// A rectangle on the root window.
struct X11Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The placement asked for, followed until the window manager has answered it.
struct X11Placement {
  bool following = false;
  int corrections = 0;  // moves asked for after the first, from the manager's answers
  // Until the first event the window manager sent after it got the move request.
  bool awaiting_answer = false;
  unsigned long request_serial = 0;  // of the first move request
  int events_left = 0;
  // Done, with the frame's corner at the target as far as the frame's extents then told.
  bool done_at_target = false;
  int target_x = 0, target_y = 0;    // where the frame's outer corner belongs
  int request_x = 0, request_y = 0;  // the position last asked for
};

// The screen: the image the window shows from, and how the back buffer gets into it.
struct X11Screen {
  bool open = false;
  int x = 0, y = 0;  // the screen area's corner in the window
  XImage* image = nullptr;
  // Pixels of our own for a scaled image that is not shared, made with the image, and the pixmap
  // its presents go through.
  void* own_pixels = nullptr;
  Pixmap staging = 0;
  bool shared = false;                // an MIT-SHM image, attached by the server
  bool back_buffer_is_image = false;  // the image's pixels are the back buffer's own
  XShmSegmentInfo segment{};
  DrawingOutput* back_buffer = nullptr;
  GC gc = nullptr;
  bool retrace_sync = false;
  bool watching_monitors = false;  // RandR's notices selected, after the first frame
  RetraceClock clock;
};

struct X11State {
  Display* display = nullptr;
  // Set once the connection is gone: nothing more is asked of the server.
  bool display_lost = false;
  int screen_number = 0;
  ::Window root = 0, window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  X11Atoms atoms{};
  X11Placement placement;
  X11Screen screen;
  // The input focus before the window was shown, and whether the window lost the focus since.
  ::Window focus_before = 0;
  bool focus_lost = false;
  // RandR's first event number, or -1 where the server has no RandR.
  int randr_event_base = -1;
  // Set by events; the refresh rate is read again at the next present.
  bool monitor_changed = false;
  // Each screen pixel shows as a scale x scale block; the window's inner size asked for is at
  // a scale of one. RESOURCE_MANAGER (the desktop's Xft.dpi) is on screen 0's root.
  int scale = 1;
  int dpi = 96;  // as Xft.dpi said when last read
  int inner_width = 0, inner_height = 0;
  ::Window resource_root = 0;
  // A scale the window changes to at the next present: it changed while drawing was open.
  int pending_scale = 0;
};

extern X11State g_x11;

// x11_errors.cpp: a failed request noted once to the shell and ignored; a lost server recorded
// as the failure, with the close queued.
void X11KeepRunningOnErrors();
// After the connection opened: losing it returns to the caller instead of ending the process.
void X11KeepRunningWhenLost(Display* display);
void X11RestoreErrorHandlers();
// Starts noting failed requests on the connection instead of reporting them; one at a time.
unsigned long X11TrapErrors();
// Ends the trap after a round trip: whether any request sent since the mark failed.
bool X11RequestsFailed(unsigned long mark);
// Lets the next request fail unreported, without waiting to learn whether it did.
void X11IgnoreFailureOfNextRequest();

// x11_connect.cpp: opens the connection to the display named (DISPLAY's value, null where it
// is unset); on failure the reason says why.
bool X11Connect(const char* display_name);
// The TrueColor visual of the screen's depth whose pixels the image can hold exactly.
bool X11ChooseVisual();

// x11_window.cpp: the window, its hints, its place under a window manager, the focus.
// Makes the window at its scale, which the desktop's Xft.dpi and the monitor decide.
bool X11CreateWindow(int x, int y, int width, int height, const char* title, int style);
void X11ShowWindow(int x, int y);
void X11DestroyWindow();
// Asks for the frame's outer corner at the placement's target again: a manager took over, as
// an event with that serial (the number of our last request the server had then) says.
void X11PlaceAgain(unsigned long serial);
// After one of the window's own configure events: follows the placement's answer. True for
// the window manager's first answer.
bool X11FollowPlacement(const XConfigureEvent& event);
// After the manager announced the frame's extents: judges a placement that looked done before
// them again. Whether it did.
bool X11FollowFrameExtents();
// Notes a focus the window lost while the placement's answer is awaited.
void X11NoteFocusEvent(const XFocusChangeEvent& event);
void X11RaiseUnlessFocusMovedElsewhere();
// Makes the window that inner size, which its hints then ask for as its least and most.
void X11SetFixedSize(int width, int height);
// How much wider and taller than its client area the window manager says the frame is; none
// where it says nothing.
void X11FrameSize(int& width, int& height);
// The desktop's DPI as RESOURCE_MANAGER's Xft.dpi says now: a round trip.
int X11ReadDpi();

// x11_scale.cpp: the scale of a desktop's Xft.dpi, as the Windows path has it: the largest
// whole one up to dpi / 96 at which the window, frame included, fits its monitor's work area.
// The DPI of the Xft.dpi resource in RESOURCE_MANAGER's text; 96 where it is absent or unparsable.
int X11DpiOfResources(const char* text, int length);
// The scale for the window (`window`: its area on the root at its current size) at `dpi`.
int X11ScaleOnMonitor(int dpi, const X11Area& window, int frame_width, int frame_height);
// After RESOURCE_MANAGER changed: the window takes the scale of its Xft.dpi, its image made
// again, the whole picture shown; where drawing is open, at the next present.
void X11FollowResources();
// After the window manager announced the frame: the scale lowered where the framed window no
// longer fits, or raised where it now does.
void X11RefitScale();
void X11ApplyPendingScale();

// x11_image.cpp: the screen image and presents of the back buffer's changed box.
// Makes the image; the back buffer is then g_x11.screen.back_buffer.
bool X11OpenImage();
// Shows the box of the back buffer; the rest of the screen area already shows it.
void X11ShowBox(PixelBox box);
// Shows the whole image again, as it is: after an exposure.
void X11RepaintImage();
// Makes the image again at g_x11.scale, the picture kept, and shows all of it.
bool X11RemakeImage();
void X11CloseImage();

// x11_randr.cpp: the exact rate of the window's monitor, and the notices that it changed.
RetraceRate X11MonitorRefreshRate();
// The monitor that shows most of the area (RandR's active CRTC); the screen without RandR.
X11Area X11MonitorShowing(const X11Area& area);
void X11WatchMonitorChanges();
// Whether the event is one of RandR's notices of a mode or monitor change.
bool X11IsMonitorChange(const XEvent& event);

// x11_events.cpp: never waits; the queued close event (a close request, SIGINT or SIGTERM, a
// lost server) first, else handles one event the server sent.
int X11PollWindowEvent();
