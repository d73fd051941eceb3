// How the Win32 backend shows its screen: Direct3D 9, loaded only for its path, or GDI; the
// choice at start-up, the measurements presents make, and the hand-overs to GDI after it.
#include <cstdio>
#include <cstring>

#include "platform/common/platform_report.h"
#include "platform/common/window_screen.h"
#include "platform/win32/win32_backend.h"

namespace {

using Direct3DCreate9Function = IDirect3D9*(WINAPI*)(UINT);

// Presents timed as a group to find out whether the device waits for the retrace itself.
constexpr int ProbePresents = 8;
// A present that returns in under this share of a refresh period did not wait for the retrace.
constexpr double WaitingPresentShare = 0.5;
constexpr long long HundredNanosecondsPerSecond = 10'000'000;

// Loaded only for the Direct3D 9 path, and let go when it ends.
HMODULE g_d3d9_library = nullptr;
IDirect3D9* g_d3d = nullptr;
D3DDISPLAYMODE g_desktop_mode{};
// What the present path was chosen by, kept for a later change of scale.
PathRules g_path_rules;

// For the tests: names the path that now shows the screen.
void ReportPath(const char* path, const char* why) {
  if (g_test.report_path) PlatformNote("present path: %s%s", path, why);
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

// --- Measurements -------------------------------------------------------------------------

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
  if (!g_settings.gdi_allowed || !OpenGdiScreen(g_screen.gdi, g_window, reason)) return false;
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
  if (g_screen.path != PresentPath::Direct3D || !g_settings.gdi_allowed) return;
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

// --- The path's choice ----------------------------------------------------------------------

// The rules the present path is chosen by, from the settings and the primary adapter.
PathRules ReadPathRules() {
  PathRules rules;
  rules.direct3d_allowed = g_settings.direct3d_allowed;
  rules.gdi_allowed = g_settings.gdi_allowed;
  rules.try_direct3d = g_settings.try_direct3d;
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

}  // namespace

PresentSettings ReadPresentSettings() {
  PresentSettings settings;
  char value[32] = "";
  if (GetEnvironmentVariableA("ZIRKULON_WIN32_PRESENT", value, sizeof value) > 0) {
    settings.direct3d_allowed = std::strcmp(value, "direct3d") == 0;
    settings.gdi_allowed = std::strcmp(value, "gdi") == 0;
  }
  settings.try_direct3d =
      GetEnvironmentVariableA("ZIRKULON_WIN32_TRY_DIRECT3D", value, sizeof value) > 0;
  return settings;
}

bool OpenPresentPath(HWND window, const char*& reason) {
  reason = "no way to show the screen is allowed";
  g_path_rules = ReadPathRules();
  const char* why_gdi = WhyNotDirect3D(g_path_rules, g_scale);
  if (why_gdi == nullptr && OpenDirect3DPath(window, reason)) return true;
  if (why_gdi == nullptr) why_gdi = reason;
  if (!g_settings.gdi_allowed || !OpenGdiScreen(g_screen.gdi, window, reason)) return false;
  g_screen.path = PresentPath::Gdi;
  char why[256];
  std::snprintf(why, sizeof why, *why_gdi ? " (%s)" : "%s", why_gdi);
  ReportPath("gdi", why);
  return true;
}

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

void Repaint() {
  if (!g_screen.open) return;
  if (g_screen.path == PresentPath::Direct3D) RepaintD3dScreen(g_screen.d3d);
  if (g_screen.path == PresentPath::Gdi) {
    PresentGdiScreen(g_screen.gdi, g_back_buffer, WholeScreen, g_scale);
  }
}

void LeaveDirect3DWhereNotAllowed() {
  if (!g_screen.open || g_screen.path != PresentPath::Direct3D) return;
  const char* why = WhyNotDirect3D(g_path_rules, g_scale);
  if (why == nullptr || !SwitchToGdi()) return;
  char note[256];
  std::snprintf(note, sizeof note, " (%s)", why);
  ReportPath("gdi", note);
}

bool LeaveABrokenDevice() {
  if (g_screen.path != PresentPath::Direct3D || !g_screen.d3d.broken || !SwitchToGdi()) {
    return false;
  }
  ReportPath("gdi", " (the Direct3D 9 device cannot be reset)");
  return true;
}

void ReadMonitorRate() {
  g_screen.rate_stale = false;
  g_screen.monitor = MonitorFromWindow(g_window, MONITOR_DEFAULTTOPRIMARY);
  RefitToMonitor();
  SetRefreshTimerRate(g_screen.timer, MonitorRefreshRate(g_window));
  ReportRate(g_screen.timer.rate);
  // NOTE: a device found not to wait is left to the timer: timing it again would let a group
  // of presents through unpaced, and a rate change does not make it wait.
  if (g_screen.path == PresentPath::Direct3D && g_screen.device_waits) RestartDeviceWaitProbe();
}

void ReportRate(const RefreshRate& rate) {
  if (g_test.report_rate) PlatformNote("refresh rate: %u/%u Hz", rate.numerator, rate.denominator);
}

bool PacedByDevice() {
  return g_screen.path == PresentPath::Direct3D && !g_screen.d3d.lost && g_screen.device_waits;
}

void RestartDeviceWaitProbe() {
  g_screen.device_waits = true;
  g_screen.probes_left = ProbePresents;
}

void MeasurePresents() {
  ProbeDeviceWait();
  ProbePresentCost();
}

void CloseScreen() {
  if (!g_screen.open) return;
  StopDirect3D();
  CloseGdiScreen(g_screen.gdi);
  CloseRefreshTimer(g_screen.timer);
  g_screen = {};
  if (g_window) InvalidateRect(g_window, nullptr, TRUE);
}
