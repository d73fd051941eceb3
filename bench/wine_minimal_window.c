/* The yardstick for the Windows programs' memory: the plainest Win32 GDI window program, a
   640 x 480 client area with a green square on black from a DIB section, blitted on every paint
   and sixty times a second, kept until closed. Built by bench/wine_memory.sh. */
#include <windows.h>

static HDC g_memory_dc;

static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER) InvalidateRect(window, NULL, FALSE);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    BitBlt(dc, 0, 0, 640, 480, g_memory_dc, 0, 0, SRCCOPY);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

/* A DIB section of the screen's size, black with a 40 x 40 green square, selected into a DC. */
static int MakePicture(void) {
  BITMAPINFO info = {0};
  void* bits = NULL;
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 640;
  info.bmiHeader.biHeight = -480;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  g_memory_dc = CreateCompatibleDC(NULL);
  HBITMAP bitmap = CreateDIBSection(g_memory_dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (bitmap == NULL) return 0;
  SelectObject(g_memory_dc, bitmap);
  for (int y = 220; y < 260; ++y) {
    for (int x = 300; x < 340; ++x) ((DWORD*)bits)[y * 640 + x] = 0x00FF00;
  }
  return 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)previous;
  (void)command;
  WNDCLASSW window_class = {0};
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"Minimal";
  if (!RegisterClassW(&window_class) || !MakePicture()) return 1;
  RECT outer = {0, 0, 640, 480};
  AdjustWindowRect(&outer, WS_CAPTION | WS_SYSMENU, FALSE);
  HWND window =
      CreateWindowW(L"Minimal", L"Minimal", WS_CAPTION | WS_SYSMENU, 0, 0, outer.right - outer.left,
                    outer.bottom - outer.top, NULL, NULL, instance, NULL);
  if (window == NULL) return 1;
  ShowWindow(window, show);
  SetTimer(window, 1, 16, NULL);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
