// The native Windows backend: the platform operations on the Win32 window manager and
// Direct3D 9, with GDI where no graphics processor or device is there. The picture lives in our
// own back buffer; a present copies what changed into the device (or DIB section) and shows it.
#include "platform/common/platform_report.h"
#include "platform/common/window_close.h"
#include "platform/common/window_screen.h"
#include "platform/win32/win32_backend.h"

namespace {

// Presents a forced device loss lasts before the device may be reset.
constexpr int ForcedLossPresents = 30;
// What PollWindowEvent returns for a message whose own code would mean something else:
// beyond every window message's code.
constexpr int OtherMessageCode = 0x10000;

bool g_class_registered = false;
// The process that owns the desktop window, where we may wait on it; null where not (Windows'
// own desktop belongs to a process of the system that we may not open).
HANDLE g_desktop_process = nullptr;

// NOTE: under Wine the desktop window belongs to explorer.exe, which Xlib ends when the X server
// goes away. A program that has not yet spoken to the server then hears nothing of it from
// Wine: its window stays, its GDI presents and polls go on, and it would run on unseen.
void WatchDesktopProcess() {
  DWORD owner = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &owner);
  if (owner != 0 && owner != GetCurrentProcessId()) {
    g_desktop_process = OpenProcess(SYNCHRONIZE, FALSE, owner);
  }
}

// Whether the display is gone from under the program: the desktop's process has ended, or the
// window was destroyed, which only our teardown does. Records the reason where it is.
bool DisplayLost() {
  if (g_desktop_process != nullptr && WaitForSingleObject(g_desktop_process, 0) == WAIT_OBJECT_0) {
    return PlatformFail("the desktop's process has ended"), true;
  }
  if (g_window != nullptr && !IsWindow(g_window)) {
    return PlatformFail("the window was destroyed"), true;
  }
  return false;
}

}  // namespace

HINSTANCE g_instance = nullptr;
HWND g_window = nullptr;
int g_scale = 1;
int g_inner_width = 0, g_inner_height = 0;
Win32Screen g_screen;
PresentSettings g_settings;
TestControls g_test;

void StartPlatform() {
  g_instance = GetModuleHandleW(nullptr);
  LookUpDpiCalls();
  ClearPlatformFailure();
  ForgetWindowClose();
  g_settings = ReadPresentSettings();
  g_test = ReadTestControls();
}

int InitScreenSystem() {
  if (!RegisterWindowClass()) return PlatformFail("the window class cannot be registered");
  g_class_registered = true;
  WatchDesktopProcess();
  return 1;
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  if (!MainWindowMayOpen(g_class_registered, number, g_window != nullptr)) return 0;
  if (!CreateMainWindow(x, y, inner_width, inner_height, title, style)) {
    return PlatformFail("Windows cannot create the window");
  }
  if (DisplayLost()) {
    if (IsWindow(g_window)) DestroyWindow(g_window);
    g_window = nullptr;
    return 0;
  }
  return 1;
}

NativeWindowHandle MainWindowHandle(int number) {
  return number == MainWindowNumber ? g_window : nullptr;
}

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  if (window == nullptr || window != g_window) return PlatformFail("not the main window");
  if (g_screen.open) return PlatformFail("the screen is already open");
  if (x != 0 || y != 0 || width != ScreenWidth || height != ScreenHeight || auto_stretch ||
      right_offset || bottom_offset) {
    return PlatformFail(
        "only an unstretched 640 x 480 screen at the client area's corner is supported");
  }
  g_screen.monitor = MonitorFromWindow(g_window, MONITOR_DEFAULTTOPRIMARY);
  OpenRefreshTimer(g_screen.timer, MonitorRefreshRate(g_window));
  ReportRate(g_screen.timer.rate);
  const char* reason = "";
  if (!OpenPresentPath(g_window, reason)) {
    CloseRefreshTimer(g_screen.timer);
    return PlatformFail("%s", reason);
  }
  g_screen.open = true;
  if (DisplayLost()) return CloseScreen(), 0;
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
  MeasurePresents();
  return 1;
}

int PollWindowEvent() {
  if (DisplayLost()) QueueWindowClose();
  if (TakeWindowClose()) return WindowCloseEvent;
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return 0;
  // NOTE: nothing of ours posts WM_QUIT; one that comes ends the loop as a lost display does.
  if (message.message == WM_QUIT) {
    PlatformFail("the window system ended the program's messages");
    QueueWindowClose();
    return OtherMessageCode;
  }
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
  ForgetWindowClose();
  if (g_class_registered) UnregisterWindowClass();
  g_class_registered = false;
  if (g_desktop_process != nullptr) CloseHandle(g_desktop_process);
  g_desktop_process = nullptr;
  ShowKeptLines();
}

// The shell runs the frame loop itself here.
bool PlatformRunsFrames(int (*)(), int (*)()) { return false; }
