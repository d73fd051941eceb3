// What the Win32 backend's files share: the window, its scale and its screen (platform_win32.cpp
// holds them), and the calls each file makes of the others' concerns.
#pragma once

#include "platform/win32/win32_screen.h"

// How the screen is shown.
enum class PresentPath { Direct3D, Gdi, None };

struct Win32Screen {
  bool open = false;
  PresentPath path = PresentPath::None;
  D3dScreen d3d;
  GdiScreen gdi;
  RefreshTimer timer;
  HMONITOR monitor = nullptr;  // the monitor whose refresh rate the timer runs at
  bool rate_stale = false;     // the display changed, or the window went to another monitor
  bool retrace_sync = false;
  bool device_waits = false;  // Present itself waits for the retrace
  int probes_left = 0;        // presents until the present group being timed is complete
  long long probe_start = 0;
  long presents = 0;
  long long cost_start_ticks = 0;  // when the cost measurement began, and the process's CPU
  long long cost_start_cpu = 0;    // time then, in 100 ns units
  bool client_larger = false;      // the client area reaches beyond the screen
};

// The settings a user may give (ZIRKULON_WIN32_PRESENT, ZIRKULON_WIN32_TRY_DIRECT3D), read once
// at start: which present paths may be used, and whether Direct3D 9 is tried as where a graphics
// processor is named.
struct PresentSettings {
  bool direct3d_allowed = true;
  bool gdi_allowed = true;
  bool try_direct3d = false;
};

// What only the tests' build of the backend reads (ZIRKULON_TEST_CONTROLS): when to lose the
// device, what to say of the present path and the rate. Nothing of it in the programs that ship.
struct TestControls {
  long lose_device_at_present = 0;  // 0: never
  bool reset_fails = false;         // and the reset after that loss fails
  bool report_path = false;         // say which present path shows the screen, and why
  bool report_rate = false;         // and the refresh rate the screen is paced at
  // What the Direct3D 9 cost measurement finds, in tenths of a percent of a core, in place of
  // what it measured; -1: what it measured.
  int present_cost_tenths = -1;
};

#if defined(ZIRKULON_TEST_CONTROLS)
// The controls the environment sets (win32_test_controls.cpp).
TestControls ReadTestControls();
#else
inline TestControls ReadTestControls() { return {}; }
#endif

extern HINSTANCE g_instance;
extern HWND g_window;
// Screen pixels are shown as blocks of this many device pixels a side: the monitor's scale.
extern int g_scale;
extern int g_inner_width, g_inner_height;  // the client area asked for, at a scale of one
extern Win32Screen g_screen;
extern PresentSettings g_settings;
extern TestControls g_test;

// --- The window (win32_window.cpp) ---

// Looks up Windows 10's per-monitor DPI calls, which Windows 7 lacks.
void LookUpDpiCalls();
bool RegisterWindowClass();
void UnregisterWindowClass();
// Creates and shows the main window at the scale of the monitor it is made on; false when
// Windows cannot create it.
bool CreateMainWindow(int x, int y, int inner_width, int inner_height, const char* title,
                      int style);
// Fits the window again to the monitor it is on now, where another scale fits there.
void RefitToMonitor();
// Paints the client area outside the screen black, so a window larger than the screen shows
// the screen 1:1 at its top-left corner and nothing else.
void PaintOutsideScreen(HDC dc, HWND window);

// --- Showing the screen (win32_present.cpp) ---

// The settings as the environment gives them.
PresentSettings ReadPresentSettings();
// Direct3D 9 where it may be cheap, else GDI; the reason when neither can show the screen.
bool OpenPresentPath(HWND window, const char*& reason);
// Shows `box` of the back buffer; false when nothing could be shown (a lost device).
bool Show(const PixelBox& box);
// Shows the whole screen again as the path has it, for a WM_PAINT.
void Repaint();
// Where the screen's scale has changed so that Direct3D 9 may no longer show it, GDI takes over.
void LeaveDirect3DWhereNotAllowed();
// Where a reset failed, GDI takes over the screen, showing it whole; false where it cannot.
bool LeaveABrokenDevice();
// Runs the timer at the refresh rate of the monitor the window is on now, and shows the screen
// at the scale that fits there.
void ReadMonitorRate();
// For the tests: says the rate the screen is paced at, as Windows gave it.
void ReportRate(const RefreshRate& rate);
// Whether the device's own presents wait for the retrace, so that our timer need not.
bool PacedByDevice();
// Times the device's presents again from the next one, against the rate now in force.
void RestartDeviceWaitProbe();
// The measurements presents make as they go: whether the device waits for the retrace, and
// what Direct3D 9's presents cost (leaving for GDI where too much).
void MeasurePresents();
void CloseScreen();

// --- The user's lines (win32_user_line.cpp) ---

// Shows the lines said without a standard error in a message box; called once the window is
// gone, so that the box stands alone.
void ShowKeptLines();
