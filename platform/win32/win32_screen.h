// The Win32 backend's inner parts: the Direct3D 9 screen, the GDI screen that stands in where
// no device can be made, and the timer that paces presents the display does not pace.
#pragma once

#include <windows.h>
// After windows.h, which d3d9.h expects.
#include <d3d9.h>

#include "platform/common/retrace_clock.h"
#include "platform/win32/win32_pixels.h"

// A windowed Direct3D 9 device whose one back buffer receives what changed in ours.
struct D3dScreen {
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* back_surface = nullptr;  // the device's back buffer, held while not lost
  IDirect3DSurface9* staging = nullptr;       // system memory: what changed goes through here
  D3DPRESENT_PARAMETERS parameters{};
  ShownFormat format = ShownFormat::Xrgb8888;
  bool lost = false;
  bool resize_pending = false;      // the back buffer's size changes with the next reset
  bool show_whole = false;          // the device's back buffer no longer matches ours
  bool broken = false;              // a reset failed: this device cannot show the screen again
  int simulated_loss = 0;           // presents still to answer "lost" for a forced loss
  bool forced = false;              // the loss now being answered was forced
  bool forced_reset_fails = false;  // and its reset fails, as a driver's may
};

// The format our screen is shown in on a desktop in `format`; false for any other.
bool ShownFormatOf(D3DFORMAT format, ShownFormat& shown);
// The device's presentation: windowed, one 640 x 480 back buffer in the desktop's format that
// survives each present (copy), shown once per refresh. ResizeD3dScreen makes it larger.
D3DPRESENT_PARAMETERS ScreenPresentParameters(HWND window, D3DFORMAT desktop_format);
// Creates the device over `window` in the desktop's format; false, with `reason`, when it cannot.
bool OpenD3dScreen(D3dScreen& screen, IDirect3D9& d3d, HWND window, D3DFORMAT desktop_format,
                   const char*& reason);
// Copies `box` of the back buffer to the device and presents it. False when the device is lost
// (the box is then shown with the whole buffer once the device is back) or broken.
bool PresentD3dScreen(D3dScreen& screen, const DrawingOutput& back_buffer, PixelBox box);
// Shows the device's back buffer again as it is, for a repaint.
void RepaintD3dScreen(D3dScreen& screen);
// Gives the device a back buffer of the client area's size, never smaller than the screen, at
// the next present: our screen 1:1 at its corner, black beyond.
// NOTE: Wine's Direct3D 9 now and then redraws a window's whole client area from the whole
// back buffer, whatever rectangles the presents name; a back buffer smaller than the client
// area then shows stretched in it (a ghost of the screen beside and below it), where one of the
// same size shows 1:1.
void ResizeD3dScreen(D3dScreen& screen, int client_width, int client_height);
// Makes the device answer "lost" for `presents` presents and then need a reset, as a locked
// screen or a display mode change does; with `reset_fails`, that reset fails.
void SimulateD3dLoss(D3dScreen& screen, int presents, bool reset_fails);
void CloseD3dScreen(D3dScreen& screen);

// Presents left out of the cost measurement while the device starts up, and the presents
// measured after them.
constexpr long CostProbeFirstPresent = 30;
// NOTE: two seconds at 60 Hz, as a process's CPU time comes in ticks of 10 ms (Wine) to 15.6 ms
// (Windows): over one second a present costing 2 % of a core could read as 3.1 %.
constexpr long CostProbePresents = 120;
// NOTE: a present of a 640 x 480 picture costs a percent or two of a core where a GPU does it,
// and the GDI path shows the same picture for about 2 % under Wine. A Direct3D path whose
// process takes more than the programs' goal of 3 % of a core over the measured presents is
// drawn in software (Wine on a machine without a GPU: Wine 10 about 5 %, Wine 8 9 to 10 % with
// Direct3D's command-stream thread off and a whole core with it on).
// In tenths of a percent of a core, the unit the program reports the cost in.
constexpr int CostlyPresentTenths = 30;
// The share of a core that presents took, `cpu_seconds` of the process's CPU time over
// `wall_seconds`, in tenths of a percent rounded to the nearest; 0 where no time passed.
// NOTE: the one figure the program both reports and judges: judged unrounded, 3.04 % went to
// GDI and 2.98 % did not, both reported as 3.0 %.
int PresentCostTenths(double cpu_seconds, double wall_seconds);
// Whether presents costing `tenths` tenths of a percent of a core are drawn in software: more
// than CostlyPresentTenths.
bool PresentsTooCostly(int tenths);

// What the present path is chosen by: the paths the settings allow, whether Direct3D 9 is
// tried as where a graphics processor is named, and what the primary adapter says.
struct PathRules {
  bool direct3d_allowed = true;
  bool gdi_allowed = true;
  bool try_direct3d = false;
  bool no_graphics_processor = false;
};
// Why a screen shown at `scale` is not, or no longer, shown by Direct3D 9: "a scaled screen"
// above 1 (Direct3D 9 shows a larger picture only filtered, GDI in exact blocks), "no graphics
// processor" where none is named and Direct3D 9 is not tried, "" where only GDI is allowed;
// null where Direct3D 9 may show it, as always where it alone is allowed.
const char* WhyNotDirect3D(const PathRules& rules, int scale);

// A DIB section in the desktop's 32-bit layout, blitted to the window's client area.
struct GdiScreen {
  HDC window_dc = nullptr;
  HDC memory_dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous_bitmap = nullptr;
  void* bits = nullptr;
};

// Creates the DIB section for `window`; false, with `reason`, when it cannot.
bool OpenGdiScreen(GdiScreen& screen, HWND window, const char*& reason);
// Copies `box` of the back buffer into the DIB section and blits it to the window, each pixel
// a `scale` x `scale` block there.
void PresentGdiScreen(GdiScreen& screen, const DrawingOutput& back_buffer, const PixelBox& box,
                      int scale);
void CloseGdiScreen(GdiScreen& screen);

// The DPI of a monitor at 100 %.
constexpr int UnscaledDpi = 96;
// How many device pixels a side each screen pixel takes at `dpi`: the largest whole scale within
// the monitor's (1 at 150 %, 2 at 200 % and 250 %), never less than one.
int ScaleForDpi(int dpi);
// A monitor as the window's scale is fitted to it: its DPI, its work area, and what the window's
// frame adds to the client area at that DPI.
struct MonitorFit {
  int dpi = UnscaledDpi;
  int work_width = 0, work_height = 0;
  int frame_width = 0, frame_height = 0;
};
// The scale for a window on `monitor`: the largest whole scale up to ScaleForDpi whose window
// fits the work area, never less than one.
int FittedScale(const MonitorFit& monitor);
// Whether a window shown at `scale` must be fitted again to `monitor`, the one it is on after a
// move or a display change: wherever another scale fits there, at the same DPI too (from
// 2560 x 1600 to 1366 x 768 at 200 %, the window of scale 2 becomes one of scale 1).
bool NeedsRefit(int scale, const MonitorFit& monitor);

// Whether a display adapter's Windows device ID ("PCI\\VEN_10DE&DEV_...") says there is no
// graphics processor behind it: no vendor (Wine's adapter without a GPU, VEN_0000), one that is
// no PCI vendor (Mesa's software Vulkan device, VEN_10005), Microsoft's software adapters
// (VEN_1414). An ID that is not a PCI one, or empty, says nothing: false.
bool SaysNoGraphicsProcessor(const wchar_t* device_id);
// SaysNoGraphicsProcessor for the primary display adapter.
bool PrimaryAdapterHasNoGraphicsProcessor();

// A refresh rate as Windows gives it, numerator over denominator hertz (59.94 Hz is 60000/1001).
struct RefreshRate {
  unsigned numerator = 0;
  unsigned denominator = 1;
};

// The rate of a display path as the display configuration gives it, kept as the same rational
// (60000/1001 stays 60000/1001); numerator 0 where it says nothing (0/0, 1/1, 0/1).
RefreshRate RateOfDisplayPath(UINT32 numerator, UINT32 denominator);
// The refresh rate of the monitor `window` is on: the exact rational from the display
// configuration, else the whole hertz of its current mode, else 60 Hz.
RefreshRate MonitorRefreshRate(HWND window);

// Wakes at the display's refresh rate on absolute deadlines, so waking late never accumulates.
struct RefreshTimer {
  LARGE_INTEGER frequency{};
  RetraceClock clock;  // in performance-counter ticks
  RefreshRate rate;
  bool raised_timer_resolution = false;
};

// Starts the clock at `rate`, with the system's timer resolution raised to a millisecond.
void OpenRefreshTimer(RefreshTimer& timer, RefreshRate rate);
// Changes the rate from the next refresh on.
void SetRefreshTimerRate(RefreshTimer& timer, RefreshRate rate);
// Sleeps until the next refresh; after a long stall the count starts again from now.
void WaitForNextRefresh(RefreshTimer& timer);
// Counts again from now, as after a wait elsewhere (the device's own presents).
void RestartRefreshTimer(RefreshTimer& timer);
// One refresh period, in performance-counter ticks (its whole part).
long long RefreshPeriodTicks(const RefreshTimer& timer);
// Performance-counter ticks now.
long long PerformanceTicks();
void CloseRefreshTimer(RefreshTimer& timer);
