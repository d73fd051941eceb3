// The native Windows backend: the platform operations on the Win32 window manager and
// Direct3D 9, with GDI where no graphics processor or device is there. The picture lives in our
// own back buffer; a present copies what changed into the device (or DIB section) and shows it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/platform_report.h"
#include "platform/common/window_screen.h"
#include "platform/win32/win32_screen.h"

namespace {

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT);
// Windows 10's per-monitor DPI calls, looked up at run time: Windows 7 has neither.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

const wchar_t* const WindowClassName = L"ZirkulonScreenWindow";
// The icon every program carries as resource 1.
constexpr int ProgramIconResource = 1;
// Presents timed as a group to find out whether the device waits for the retrace itself.
constexpr int ProbePresents = 8;
// A present that returns in under this share of a refresh period did not wait for the retrace.
constexpr double WaitingPresentShare = 0.5;
constexpr long long HundredNanosecondsPerSecond = 10'000'000;
// Presents a forced device loss lasts before the device may be reset.
constexpr int ForcedLossPresents = 30;
// What PollWindowEvent returns for a message whose own code would mean something else:
// beyond every window message's code.
constexpr int OtherMessageCode = 0x10000;
constexpr int TitleCapacity = 256;

// How the screen is shown; tests can force a path through ZIRKULON_WIN32_PRESENT.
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

// Test controls, read once at start: which present paths may be used, and when to lose the device.
struct TestControls {
  bool direct3d_allowed = true;
  bool gdi_allowed = true;
  bool try_direct3d = false;        // try Direct3D 9 as where a graphics processor is named
  long lose_device_at_present = 0;  // 0: never
  bool reset_fails = false;         // and the reset after that loss fails
  bool report_path = false;         // say on stderr which present path shows the screen
  bool report_rate = false;         // and the refresh rate the screen is paced at
  // What the Direct3D 9 cost measurement finds, in tenths of a percent of a core, in place of
  // what it measured; -1: what it measured.
  int present_cost_tenths = -1;
};

HINSTANCE g_instance = nullptr;
// Looked up at start-up; null where Windows lacks them.
GetDpiForWindowFunction g_get_dpi_for_window = nullptr;
AdjustWindowRectExForDpiFunction g_adjust_window_rect_for_dpi = nullptr;
// Loaded only for the Direct3D 9 path, and let go when it ends.
HMODULE g_d3d9_library = nullptr;
IDirect3D9* g_d3d = nullptr;
D3DDISPLAYMODE g_desktop_mode{};
bool g_class_registered = false;
HWND g_window = nullptr;
// Screen pixels are shown as blocks of this many device pixels a side: the monitor's scale.
int g_scale = 1;
int g_inner_width = 0, g_inner_height = 0;  // the client area asked for, at a scale of one
Win32Screen g_screen;
// Only one kind of event is ever queued, so the queue is a flag.
bool g_close_queued = false;
TestControls g_test;
// What the present path was chosen by, kept for a later change of scale.
PathRules g_path_rules;
// What the start-up call that failed could not open, as the shell says it; null until one fails.
const char* g_failed_step = nullptr;
// The start-up call now running.
const char* g_step = nullptr;

int Fail(const char* reason) {
  PlatformFail("%s", reason);
  g_failed_step = g_step;
  return 0;
}

// --- Start-up failures without a console -------------------------------------------------

bool HasStandardError() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The program's name as the user started it: its file name without ".exe".
void ProgramName(char* name, DWORD capacity) {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* base = path;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') base = path + i + 1;
  }
  std::snprintf(name, capacity, "%s", base);
  char* extension = std::strrchr(name, '.');
  if (extension != nullptr && _stricmp(extension, ".exe") == 0) *extension = '\0';
}

// NOTE: a program started from Explorer has no standard error, and the C runtime's stderr
// cannot be pointed anywhere then; the start-up failure the shell reports there is shown
// in a message box instead, in the same words.
void ShowFailureWithoutStandardError() {
  if (g_failed_step == nullptr || HasStandardError()) return;
  char name[MAX_PATH] = "", line[256 + 2 * MAX_PATH] = "";
  ProgramName(name, sizeof name);
  std::snprintf(line, sizeof line, "%s: %s: %s", name, g_failed_step, PlatformFailureReason());
  MessageBoxA(nullptr, line, name, MB_OK | MB_ICONERROR);
}

void ReadTestControls() {
  char value[32] = "";
  g_test = {};
  if (GetEnvironmentVariableA("ZIRKULON_WIN32_PRESENT", value, sizeof value) > 0) {
    g_test.direct3d_allowed = std::strcmp(value, "direct3d") == 0;
    g_test.gdi_allowed = std::strcmp(value, "gdi") == 0;
  }
  if (GetEnvironmentVariableA("ZIRKULON_WIN32_LOSE_DEVICE_AT", value, sizeof value) > 0) {
    g_test.lose_device_at_present = std::strtol(value, nullptr, 10);
  }
  g_test.try_direct3d =
      GetEnvironmentVariableA("ZIRKULON_WIN32_TRY_DIRECT3D", value, sizeof value) > 0;
  g_test.reset_fails =
      GetEnvironmentVariableA("ZIRKULON_WIN32_RESET_FAILS", value, sizeof value) > 0;
  g_test.report_path =
      GetEnvironmentVariableA("ZIRKULON_WIN32_REPORT_PATH", value, sizeof value) > 0;
  g_test.report_rate =
      GetEnvironmentVariableA("ZIRKULON_WIN32_REPORT_RATE", value, sizeof value) > 0;
  if (GetEnvironmentVariableA("ZIRKULON_WIN32_PRESENT_COST", value, sizeof value) > 0) {
    g_test.present_cost_tenths = static_cast<int>(std::strtol(value, nullptr, 10));
  }
}

// For the tests: one line on stderr naming the path that now shows the screen.
void ReportPath(const char* path, const char* why) {
  if (!g_test.report_path) return;
  char name[MAX_PATH] = "";
  ProgramName(name, sizeof name);
  std::fprintf(stderr, "%s: present path: %s%s\n", name, path, why);
  std::fflush(stderr);
}

// --- Direct3D 9, loaded only for its path ---------------------------------------------------

// Releases the device, the Direct3D 9 object and the library, so that a GDI path keeps none of
// them (nor the memory and threads a software Direct3D holds).
void StopDirect3D() {
  CloseD3dScreen(g_screen.d3d);
  if (g_d3d) g_d3d->Release();
  g_d3d = nullptr;
  if (g_d3d9_library) FreeLibrary(g_d3d9_library);
  g_d3d9_library = nullptr;
}

// Whether the default adapter has a mode in a format our screen can be shown in.
bool OffersScreenMode() {
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
    if (g_d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, format) > 0) return true;
  }
  return false;
}

// Loads Direct3D 9, makes its object and reads the desktop's mode; the reason when it cannot.
const char* LoadDirect3D() {
  g_d3d9_library = LoadLibraryW(L"d3d9.dll");
  if (g_d3d9_library == nullptr) return "Direct3D 9 (d3d9.dll) cannot be loaded";
  const auto create = reinterpret_cast<Direct3DCreate9Function>(
      reinterpret_cast<void*>(GetProcAddress(g_d3d9_library, "Direct3DCreate9")));
  g_d3d = create ? create(D3D_SDK_VERSION) : nullptr;
  if (g_d3d == nullptr) return "Direct3D 9 cannot be started";
  if (!OffersScreenMode()) return "the display adapter has no 32, 16 or 15 bit mode";
  if (FAILED(g_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &g_desktop_mode))) {
    return "the display adapter reports no desktop mode";
  }
  return nullptr;
}

// LoadDirect3D, keeping nothing when it fails; false, with `reason`, then.
bool StartDirect3D(const char*& reason) {
  reason = LoadDirect3D();
  if (reason != nullptr) StopDirect3D();
  return reason == nullptr;
}

// For the tests: one line on stderr with the rate the screen is paced at, as Windows gave it.
void ReportRate(const RefreshRate& rate) {
  if (!g_test.report_rate) return;
  char name[MAX_PATH] = "";
  ProgramName(name, sizeof name);
  std::fprintf(stderr, "%s: refresh rate: %u/%u Hz\n", name, rate.numerator, rate.denominator);
  std::fflush(stderr);
}

// --- Presenting ---------------------------------------------------------------------------

// Shows `box` of the back buffer; false when nothing could be shown (a lost device).
bool Show(const PixelBox& box) {
  switch (g_screen.path) {
    case PresentPath::Direct3D:
      return PresentD3dScreen(g_screen.d3d, g_back_buffer, box);
    case PresentPath::Gdi:
      PresentGdiScreen(g_screen.gdi, g_back_buffer, box, g_scale);
      return true;
    case PresentPath::None:
      return false;
  }
  return false;
}

// Presents paced by the device are timed in groups: where a group comes faster than the
// refresh rate (Wine, remote sessions), the device does not wait for the retrace, and our own
// timer paces from then on.
void ProbeDeviceWait() {
  if (!g_screen.device_waits) return;
  if (g_screen.probes_left == ProbePresents) g_screen.probe_start = PerformanceTicks();
  if (--g_screen.probes_left > 0) return;
  g_screen.probes_left = ProbePresents;
  const double waited = static_cast<double>(PerformanceTicks() - g_screen.probe_start);
  const double periods =
      static_cast<double>(ProbePresents - 1) * RefreshPeriodTicks(g_screen.timer);
  if (waited >= periods * WaitingPresentShare) return;
  g_screen.device_waits = false;
  RestartRefreshTimer(g_screen.timer);
}

// Times the device's presents again from the next one, against the rate now in force.
void RestartDeviceWaitProbe() {
  g_screen.device_waits = true;
  g_screen.probes_left = ProbePresents;
}

// The CPU time of the whole process so far (every thread, Direct3D's own included), in 100 ns.
long long ProcessCpuTime() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto value = [](const FILETIME& time) {
    return static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

// Leaves Direct3D 9 for GDI, showing the whole picture there; false when GDI cannot take over.
bool SwitchToGdi() {
  const char* reason = "";
  if (!g_test.gdi_allowed || !OpenGdiScreen(g_screen.gdi, g_window, reason)) return false;
  StopDirect3D();
  g_screen.path = PresentPath::Gdi;
  g_screen.device_waits = false;
  RestartRefreshTimer(g_screen.timer);
  PresentGdiScreen(g_screen.gdi, g_back_buffer, WholeScreen, g_scale);
  return true;
}

// Measures what the process spends over a run of Direct3D presents, and moves to GDI where
// that is far more than a present should cost.
void ProbePresentCost() {
  if (g_screen.path != PresentPath::Direct3D || !g_test.gdi_allowed) return;
  const long counted = g_screen.presents - CostProbeFirstPresent;
  if (counted == 0) {
    g_screen.cost_start_ticks = PerformanceTicks();
    g_screen.cost_start_cpu = ProcessCpuTime();
  }
  if (counted != CostProbePresents) return;
  const double wall = static_cast<double>(PerformanceTicks() - g_screen.cost_start_ticks) /
                      static_cast<double>(g_screen.timer.frequency.QuadPart);
  const double cpu =
      static_cast<double>(ProcessCpuTime() - g_screen.cost_start_cpu) / HundredNanosecondsPerSecond;
  const int tenths =
      g_test.present_cost_tenths >= 0 ? g_test.present_cost_tenths : PresentCostTenths(cpu, wall);
  char why[96];
  std::snprintf(why, sizeof why, " (Direct3D 9 presents took %d.%d %% of a core)", tenths / 10,
                tenths % 10);
  ReportPath(PresentsTooCostly(tenths) && SwitchToGdi() ? "gdi" : "direct3d", why);
}

void FollowDpi(HWND window, int dpi, const RECT* suggested);
MonitorFit FitOfMonitor(HWND window, HMONITOR monitor, int dpi);
int WindowDpi(HWND window);

// Runs the timer at the refresh rate of the monitor the window is on now, and shows the screen
// at the scale that fits there.
void ReadMonitorRate() {
  g_screen.rate_stale = false;
  g_screen.monitor = MonitorFromWindow(g_window, MONITOR_DEFAULTTOPRIMARY);
  const int dpi = WindowDpi(g_window);
  if (NeedsRefit(g_scale, FitOfMonitor(g_window, g_screen.monitor, dpi))) {
    FollowDpi(g_window, dpi, nullptr);
  }
  SetRefreshTimerRate(g_screen.timer, MonitorRefreshRate(g_window));
  ReportRate(g_screen.timer.rate);
  // NOTE: a device found not to wait is left to the timer: timing it again would let a group
  // of presents through unpaced, and a rate change does not make it wait.
  if (g_screen.path == PresentPath::Direct3D && g_screen.device_waits) RestartDeviceWaitProbe();
}

bool PacedByDevice() {
  return g_screen.path == PresentPath::Direct3D && !g_screen.d3d.lost && g_screen.device_waits;
}

// Paints the client area outside the screen black, so a window larger than the screen shows
// the screen 1:1 at its top-left corner and nothing else.
void PaintOutsideScreen(HDC dc, HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const int width = ScreenWidth * g_scale, height = ScreenHeight * g_scale;
  const RECT right{width, 0, client.right, client.bottom};
  const RECT below{0, height, width, client.bottom};
  if (right.right > right.left && right.bottom > right.top) FillRect(dc, &right, black);
  if (below.bottom > below.top) FillRect(dc, &below, black);
}

void Repaint() {
  if (!g_screen.open) return;
  if (g_screen.path == PresentPath::Direct3D) RepaintD3dScreen(g_screen.d3d);
  if (g_screen.path == PresentPath::Gdi) {
    PresentGdiScreen(g_screen.gdi, g_back_buffer, WholeScreen, g_scale);
  }
}

// The rules the present path is chosen by, from the test controls and the primary adapter.
PathRules ReadPathRules() {
  PathRules rules;
  rules.direct3d_allowed = g_test.direct3d_allowed;
  rules.gdi_allowed = g_test.gdi_allowed;
  rules.try_direct3d = g_test.try_direct3d;
  rules.no_graphics_processor = PrimaryAdapterHasNoGraphicsProcessor();
  return rules;
}

// Starts Direct3D 9 and its device over `window`; false, with `reason` and nothing of Direct3D
// kept, when it cannot.
bool OpenDirect3DPath(HWND window, const char*& reason) {
  if (!StartDirect3D(reason)) return false;
  if (!OpenD3dScreen(g_screen.d3d, *g_d3d, window, g_desktop_mode.Format, reason)) {
    StopDirect3D();
    return false;
  }
  g_screen.path = PresentPath::Direct3D;
  RestartDeviceWaitProbe();  // the device waits until its presents show otherwise
  ReportPath("direct3d", "");
  return true;
}

// Direct3D 9 where it may be cheap, else GDI; the reason when neither can show the screen.
bool OpenPresentPath(HWND window, const char*& reason) {
  reason = "no way to show the screen is allowed";
  g_path_rules = ReadPathRules();
  const char* why_gdi = WhyNotDirect3D(g_path_rules, g_scale);
  if (why_gdi == nullptr && OpenDirect3DPath(window, reason)) return true;
  if (why_gdi == nullptr) why_gdi = reason;
  if (!g_test.gdi_allowed || !OpenGdiScreen(g_screen.gdi, window, reason)) return false;
  g_screen.path = PresentPath::Gdi;
  char why[256];
  std::snprintf(why, sizeof why, *why_gdi ? " (%s)" : "%s", why_gdi);
  ReportPath("gdi", why);
  return true;
}

// Where the screen's scale has changed so that Direct3D 9 may no longer show it, GDI takes over.
void LeaveDirect3DWhereNotAllowed() {
  if (!g_screen.open || g_screen.path != PresentPath::Direct3D) return;
  const char* why = WhyNotDirect3D(g_path_rules, g_scale);
  if (why == nullptr || !SwitchToGdi()) return;
  char note[256];
  std::snprintf(note, sizeof note, " (%s)", why);
  ReportPath("gdi", note);
}

// Where a reset failed, GDI takes over the screen, showing it whole; false where it cannot.
bool LeaveABrokenDevice() {
  if (g_screen.path != PresentPath::Direct3D || !g_screen.d3d.broken || !SwitchToGdi()) {
    return false;
  }
  ReportPath("gdi", " (the Direct3D 9 device cannot be reset)");
  return true;
}

void CloseScreen() {
  if (!g_screen.open) return;
  StopDirect3D();
  CloseGdiScreen(g_screen.gdi);
  CloseRefreshTimer(g_screen.timer);
  g_screen = {};
  if (g_window) InvalidateRect(g_window, nullptr, TRUE);
}

// --- The window ---------------------------------------------------------------------------

// The window's DPI: its monitor's where Windows knows it, else the system's.
int WindowDpi(HWND window) {
  if (g_get_dpi_for_window != nullptr) {
    if (const UINT dpi = g_get_dpi_for_window(window)) return static_cast<int>(dpi);
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : UnscaledDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : UnscaledDpi;
}

// The outer size whose client area is inner_width x inner_height for that style at `dpi`.
SIZE OuterSize(DWORD style, int inner_width, int inner_height, int dpi) {
  RECT rect{0, 0, inner_width, inner_height};
  if (g_adjust_window_rect_for_dpi == nullptr ||
      !g_adjust_window_rect_for_dpi(&rect, style, FALSE, 0, static_cast<UINT>(dpi))) {
    rect = {0, 0, inner_width, inner_height};
    AdjustWindowRectEx(&rect, style, FALSE, 0);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void FitClientArea(HWND window, int inner_width, int inner_height);

// `monitor` as the window's scale at `dpi` is fitted to it; a work area without bounds where
// Windows tells none.
MonitorFit FitOfMonitor(HWND window, HMONITOR monitor, int dpi) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const SIZE outer = OuterSize(style, ScreenWidth, ScreenHeight, dpi);
  MonitorFit fit{dpi, INT_MAX, INT_MAX, outer.cx - ScreenWidth, outer.cy - ScreenHeight};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    fit.work_width = info.rcWork.right - info.rcWork.left;
    fit.work_height = info.rcWork.bottom - info.rcWork.top;
  }
  return fit;
}

// The scale for the window at `dpi` on `monitor`: the largest whole one whose window fits the
// monitor's work area.
int ScaleOnMonitor(HWND window, HMONITOR monitor, int dpi) {
  return FittedScale(FitOfMonitor(window, monitor, dpi));
}

// Follows a change of the window's monitor or its scale: the client area grows or shrinks to
// the screen in blocks of the scale that fits there, at the place Windows suggests; GDI takes
// over from a Direct3D 9 path that cannot show the blocks exactly.
void FollowDpi(HWND window, int dpi, const RECT* suggested) {
  g_scale = ScaleOnMonitor(window,
                           suggested ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)
                                     : MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                           dpi);
  const SIZE outer = OuterSize(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                               g_inner_width * g_scale, g_inner_height * g_scale, dpi);
  RECT now{};
  GetWindowRect(window, &now);
  const POINT corner =
      suggested ? POINT{suggested->left, suggested->top} : POINT{now.left, now.top};
  SetWindowPos(window, nullptr, corner.x, corner.y, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  FitClientArea(window, g_inner_width * g_scale, g_inner_height * g_scale);
  LeaveDirect3DWhereNotAllowed();
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // NOTE: the window stays open; the loop ends after a later poll returns the close event.
      g_close_queued = true;
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the screen covers the client area: nothing to erase, nothing to flicker
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      PaintOutsideScreen(paint.hdc, window);
      EndPaint(window, &paint);
      Repaint();
      return 0;
    }
    case WM_SIZE:
      g_screen.client_larger =
          LOWORD(lparam) > ScreenWidth * g_scale || HIWORD(lparam) > ScreenHeight * g_scale;
      if (g_screen.open && g_screen.path == PresentPath::Direct3D && wparam != SIZE_MINIMIZED) {
        ResizeD3dScreen(g_screen.d3d, LOWORD(lparam), HIWORD(lparam));
      }
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_DPICHANGED:
      FollowDpi(window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_DISPLAYCHANGE:
      g_screen.rate_stale = true;
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_MOVE:
      if (g_screen.open &&
          MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY) != g_screen.monitor) {
        g_screen.rate_stale = true;
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool RegisterWindowClass() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_OWNDC;
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = g_instance;
  window_class.hIcon = LoadIconW(g_instance, MAKEINTRESOURCEW(ProgramIconResource));
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.lpszClassName = WindowClassName;
  return RegisterClassExW(&window_class) != 0;
}

DWORD WindowStyle(int style) {
  DWORD native = WS_OVERLAPPED;
  if (style & WindowStyleTitleBar) native |= WS_CAPTION;
  if (style & WindowStyleSystemMenu) native |= WS_SYSMENU;
  return native;
}

// Widens the window by whatever its client area still lacks (a caption taller than the
// adjustment assumed, for one).
void FitClientArea(HWND window, int inner_width, int inner_height) {
  RECT client{}, outer{};
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  const int missing_x = inner_width - (client.right - client.left);
  const int missing_y = inner_height - (client.bottom - client.top);
  if (missing_x == 0 && missing_y == 0) return;
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + missing_x,
               outer.bottom - outer.top + missing_y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void StartPlatform() {
  g_instance = GetModuleHandleW(nullptr);
  // NOTE: looked up here rather than in function-local statics, whose thread-safe start-up
  // would link in the C++ runtime's locking: twice the size of the program.
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  g_get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
  g_adjust_window_rect_for_dpi = reinterpret_cast<AdjustWindowRectExForDpiFunction>(
      reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
  ClearPlatformFailure();
  g_failed_step = nullptr;
  ReadTestControls();
}

int InitScreenSystem() {
  g_step = "cannot open the display";
  if (!RegisterWindowClass()) return Fail("the window class cannot be registered");
  g_class_registered = true;
  return 1;
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  g_step = "cannot open the window";
  if (!g_class_registered) return Fail("the screen system is not ready");
  if (number != MainWindowNumber || g_window != nullptr) return Fail("only one main window exists");
  wchar_t wide_title[TitleCapacity] = L"";
  MultiByteToWideChar(CP_UTF8, 0, title, -1, wide_title, TitleCapacity - 1);
  const DWORD native_style = WindowStyle(style);
  g_inner_width = inner_width;
  g_inner_height = inner_height;
  const SIZE outer = OuterSize(native_style, inner_width, inner_height, UnscaledDpi);
  g_window = CreateWindowExW(0, WindowClassName, wide_title, native_style, x, y, outer.cx, outer.cy,
                             nullptr, nullptr, g_instance, nullptr);
  if (g_window == nullptr) return Fail("Windows cannot create the window");
  // NOTE: sized again at the scale of the monitor it was made on, which only the window knows.
  g_scale = ScaleOnMonitor(g_window, MonitorFromWindow(g_window, MONITOR_DEFAULTTONEAREST),
                           WindowDpi(g_window));
  const SIZE scaled =
      OuterSize(native_style, inner_width * g_scale, inner_height * g_scale, WindowDpi(g_window));
  SetWindowPos(g_window, nullptr, 0, 0, scaled.cx, scaled.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  FitClientArea(g_window, inner_width * g_scale, inner_height * g_scale);
  ShowWindow(g_window, SW_SHOW);
  SetForegroundWindow(g_window);
  UpdateWindow(g_window);
  return 1;
}

NativeWindowHandle MainWindowHandle(int number) {
  return number == MainWindowNumber ? g_window : nullptr;
}

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  g_step = "cannot open the screen";
  if (window == nullptr || window != g_window) return Fail("not the main window");
  if (g_screen.open) return Fail("the screen is already open");
  if (x != 0 || y != 0 || width != ScreenWidth || height != ScreenHeight || auto_stretch ||
      right_offset || bottom_offset) {
    return Fail("only an unstretched 640 x 480 screen at the client area's corner is supported");
  }
  g_screen.monitor = MonitorFromWindow(g_window, MONITOR_DEFAULTTOPRIMARY);
  OpenRefreshTimer(g_screen.timer, MonitorRefreshRate(g_window));
  ReportRate(g_screen.timer.rate);
  const char* reason = "";
  if (!OpenPresentPath(g_window, reason)) {
    CloseRefreshTimer(g_screen.timer);
    return Fail(reason);
  }
  g_screen.open = true;
  // NOTE: without retrace sync nothing paces the presents; the demos always ask for it.
  g_screen.retrace_sync = retrace_sync;
  ClearOutput(g_back_buffer);
  Show(TakeChangedBox(g_back_buffer));
  return 1;
}

DrawingOutput* ScreenBackBuffer() { return g_screen.open ? &g_back_buffer : nullptr; }

int PresentScreen() {
  if (!g_screen.open || g_drawing.open != nullptr) return 0;
  if (++g_screen.presents == g_test.lose_device_at_present &&
      g_screen.path == PresentPath::Direct3D) {
    SimulateD3dLoss(g_screen.d3d, ForcedLossPresents, g_test.reset_fails);
  }
  if (g_screen.rate_stale) ReadMonitorRate();
  if (g_screen.retrace_sync && !PacedByDevice()) WaitForNextRefresh(g_screen.timer);
  const bool was_lost = g_screen.path == PresentPath::Direct3D && g_screen.d3d.lost;
  const bool shown = Show(TakeChangedBox(g_back_buffer)) || LeaveABrokenDevice();
  if (!shown) return 0;
  // NOTE: Wine's Direct3D 9 sometimes draws a stretched copy of the screen into a window made
  // larger, after the window's own black paint; painting the rest black with every present
  // while the window is larger leaves no such ghost.
  if (g_screen.client_larger && g_screen.path == PresentPath::Direct3D) {
    if (HDC dc = GetDC(g_window)) {
      PaintOutsideScreen(dc, g_window);
      ReleaseDC(g_window, dc);
    }
  }
  // A reset device may pace differently from the one it replaced.
  if (was_lost && g_screen.path == PresentPath::Direct3D) RestartDeviceWaitProbe();
  ProbeDeviceWait();
  ProbePresentCost();
  return 1;
}

int PollWindowEvent() {
  if (g_close_queued) {
    g_close_queued = false;
    return WindowCloseEvent;
  }
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return 0;
  TranslateMessage(&message);
  DispatchMessageW(&message);
  const int code = static_cast<int>(message.message);
  return code == 0 || code == WindowCloseEvent ? OtherMessageCode : code;
}

void ReleasePlatform() {
  CloseDrawing(g_drawing);
  CloseScreen();
  if (g_window) DestroyWindow(g_window);
  g_window = nullptr;
  g_scale = 1;
  g_close_queued = false;
  if (g_class_registered) UnregisterClassW(WindowClassName, g_instance);
  g_class_registered = false;
  ShowFailureWithoutStandardError();
}
