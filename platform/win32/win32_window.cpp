// The Win32 backend's window: its class and procedure, its creation, and the scale that fits the
// monitor it is on (Windows 10's per-monitor DPI where there, the system's DPI elsewhere).
#include <climits>

#include "platform/common/window_close.h"
#include "platform/win32/win32_backend.h"

namespace {

// Windows 10's per-monitor DPI calls, looked up at run time: Windows 7 has neither.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

const wchar_t* const WindowClassName = L"ZirkulonScreenWindow";
// The icon every program carries as resource 1.
constexpr int ProgramIconResource = 1;
constexpr int TitleCapacity = 256;

// Looked up at start-up; null where Windows lacks them.
GetDpiForWindowFunction g_get_dpi_for_window = nullptr;
AdjustWindowRectExForDpiFunction g_adjust_window_rect_for_dpi = nullptr;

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

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

// `monitor` as the window's scale at `dpi` is fitted to it; a work area without bounds where
// Windows tells none.
MonitorFit FitOfMonitor(HWND window, HMONITOR monitor, int dpi) {
  const SIZE outer = OuterSize(StyleOf(window), ScreenWidth, ScreenHeight, dpi);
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

// Follows a change of the window's monitor or its scale: the client area grows or shrinks to
// the screen in blocks of the scale that fits there, at the place Windows suggests; GDI takes
// over from a Direct3D 9 path that cannot show the blocks exactly.
void FollowDpi(HWND window, int dpi, const RECT* suggested) {
  g_scale = ScaleOnMonitor(window,
                           suggested ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)
                                     : MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                           dpi);
  const SIZE outer =
      OuterSize(StyleOf(window), g_inner_width * g_scale, g_inner_height * g_scale, dpi);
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
      QueueWindowClose();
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

DWORD WindowStyle(int style) {
  DWORD native = WS_OVERLAPPED;
  if (style & WindowStyleTitleBar) native |= WS_CAPTION;
  if (style & WindowStyleSystemMenu) native |= WS_SYSMENU;
  return native;
}

}  // namespace

void LookUpDpiCalls() {
  // NOTE: looked up here rather than in function-local statics, whose thread-safe start-up
  // would link in the C++ runtime's locking: twice the size of the program.
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  g_get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
  g_adjust_window_rect_for_dpi = reinterpret_cast<AdjustWindowRectExForDpiFunction>(
      reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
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

void UnregisterWindowClass() { UnregisterClassW(WindowClassName, g_instance); }

bool CreateMainWindow(int x, int y, int inner_width, int inner_height, const char* title,
                      int style) {
  wchar_t wide_title[TitleCapacity] = L"";
  MultiByteToWideChar(CP_UTF8, 0, title, -1, wide_title, TitleCapacity - 1);
  const DWORD native_style = WindowStyle(style);
  g_inner_width = inner_width;
  g_inner_height = inner_height;
  const SIZE outer = OuterSize(native_style, inner_width, inner_height, UnscaledDpi);
  g_window = CreateWindowExW(0, WindowClassName, wide_title, native_style, x, y, outer.cx, outer.cy,
                             nullptr, nullptr, g_instance, nullptr);
  if (g_window == nullptr) return false;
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
  return true;
}

void RefitToMonitor() {
  const int dpi = WindowDpi(g_window);
  if (NeedsRefit(g_scale, FitOfMonitor(g_window, g_screen.monitor, dpi))) {
    FollowDpi(g_window, dpi, nullptr);
  }
}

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
