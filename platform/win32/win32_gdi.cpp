// The GDI screen, where no Direct3D 9 device can be made: a top-down 32-bit DIB section, which
// stores our pixels byte for byte, blitted to the window's client area.
#include "platform/win32/win32_screen.h"

bool OpenGdiScreen(GdiScreen& screen, HWND window, const char*& reason) {
  screen = {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = ScreenWidth;
  info.bmiHeader.biHeight = -ScreenHeight;  // negative: row 0 at the top, as ours
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  screen.window_dc = GetDC(window);
  screen.memory_dc = screen.window_dc ? CreateCompatibleDC(screen.window_dc) : nullptr;
  if (screen.memory_dc) {
    screen.bitmap =
        CreateDIBSection(screen.memory_dc, &info, DIB_RGB_COLORS, &screen.bits, nullptr, 0);
  }
  if (screen.bitmap == nullptr) {
    if (screen.memory_dc) DeleteDC(screen.memory_dc);
    if (screen.window_dc) ReleaseDC(WindowFromDC(screen.window_dc), screen.window_dc);
    screen = {};
    reason = "GDI cannot make a bitmap for the screen";
    return false;
  }
  screen.previous_bitmap = SelectObject(screen.memory_dc, screen.bitmap);
  return true;
}

void PresentGdiScreen(GdiScreen& screen, const DrawingOutput& back_buffer, const PixelBox& box,
                      int scale) {
  if (box.Empty() || screen.bits == nullptr) return;
  constexpr int Pitch = ScreenWidth * sizeof(Pixel);
  auto* origin = static_cast<unsigned char*>(screen.bits) + box.top * Pitch + box.left * 4;
  CopyBoxToSurface(back_buffer, box, ShownFormat::Xrgb8888, origin, Pitch);
  GdiFlush();  // the DIB section's bits are complete before GDI reads them
  const int width = box.right - box.left, height = box.bottom - box.top;
  if (scale <= 1) {
    BitBlt(screen.window_dc, box.left, box.top, width, height, screen.memory_dc, box.left, box.top,
           SRCCOPY);
    return;
  }
  // NOTE: enlarging by a whole factor without blending repeats each pixel into a block.
  SetStretchBltMode(screen.window_dc, COLORONCOLOR);
  StretchBlt(screen.window_dc, box.left * scale, box.top * scale, width * scale, height * scale,
             screen.memory_dc, box.left, box.top, width, height, SRCCOPY);
}

void CloseGdiScreen(GdiScreen& screen) {
  if (screen.memory_dc) {
    SelectObject(screen.memory_dc, screen.previous_bitmap);
    DeleteDC(screen.memory_dc);
  }
  if (screen.bitmap) DeleteObject(screen.bitmap);
  if (screen.window_dc) ReleaseDC(WindowFromDC(screen.window_dc), screen.window_dc);
  screen = {};
}
