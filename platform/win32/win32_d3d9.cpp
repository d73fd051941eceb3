// The Direct3D 9 screen: a windowed device with one back buffer in the desktop's format, filled
// from a system-memory surface, copy-style presentation and presentation interval one. Our own
// back buffer keeps the picture, so a lost device costs nothing but the presents it misses.
#include <algorithm>

#include "platform/win32/win32_screen.h"

namespace {

// What a forced loss leaves in the device's back buffer and on the screen after the reset, as
// a real one may leave anything there: a colour no frame has.
constexpr D3DCOLOR LeftAfterForcedLoss = D3DCOLOR_XRGB(255, 0, 255);

RECT ToRect(const PixelBox& box) { return {box.left, box.top, box.right, box.bottom}; }

RECT BackBufferRect(const D3dScreen& screen) {
  return {0, 0, static_cast<LONG>(screen.parameters.BackBufferWidth),
          static_cast<LONG>(screen.parameters.BackBufferHeight)};
}

// Resets the device with its presentation; false, and the device broken, when that fails.
bool ResetDevice(D3dScreen& screen) {
  // NOTE: every default-pool resource must be released before a reset, our hold on the back
  // buffer included.
  if (screen.back_surface) screen.back_surface->Release();
  screen.back_surface = nullptr;
  const bool reset =
      !(screen.forced && screen.forced_reset_fails) &&
      SUCCEEDED(screen.device->Reset(&screen.parameters)) &&
      SUCCEEDED(screen.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &screen.back_surface));
  screen.broken = !reset;
  return reset;
}

// Whether the device can be drawn to now; resets it when Windows lets us, or when its back
// buffer is to change size.
bool DeviceUsable(D3dScreen& screen) {
  if (screen.broken) return false;
  if (!screen.lost && !screen.resize_pending) return true;
  if (screen.lost) {
    HRESULT level = screen.device->TestCooperativeLevel();
    if (screen.simulated_loss > 0) {
      level = --screen.simulated_loss > 0 ? D3DERR_DEVICELOST : D3DERR_DEVICENOTRESET;
    }
    if (level != D3DERR_DEVICENOTRESET && level != D3D_OK) return false;
  }
  if (!ResetDevice(screen)) return false;
  if (screen.forced) {
    screen.device->ColorFill(screen.back_surface, nullptr, LeftAfterForcedLoss);
    screen.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  screen.forced = false;
  screen.lost = false;
  screen.resize_pending = false;
  screen.show_whole = true;
  return true;
}

// NOTE: the box goes into a system-memory surface and from there into the device's back
// buffer with UpdateSurface, which costs less than locking the back buffer itself (11.4 to
// 12.1 % of a core against 15.7 to 16.3 % under Wine without a GPU) and copies the same bits.
bool Upload(D3dScreen& screen, const DrawingOutput& back_buffer, const PixelBox& box) {
  if (box.Empty()) return true;
  const RECT rect = ToRect(box);
  D3DLOCKED_RECT locked{};
  if (FAILED(screen.staging->LockRect(&locked, &rect, 0))) return false;
  CopyBoxToSurface(back_buffer, box, screen.format, locked.pBits, locked.Pitch);
  screen.staging->UnlockRect();
  const POINT corner{box.left, box.top};
  return SUCCEEDED(
      screen.device->UpdateSurface(screen.staging, &rect, screen.back_surface, &corner));
}

}  // namespace

bool ShownFormatOf(D3DFORMAT format, ShownFormat& shown) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      shown = ShownFormat::Xrgb8888;
      return true;
    case D3DFMT_R5G6B5:
      shown = ShownFormat::Rgb565;
      return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      shown = ShownFormat::Xrgb1555;
      return true;
    default:
      return false;
  }
}

D3DPRESENT_PARAMETERS ScreenPresentParameters(HWND window, D3DFORMAT desktop_format) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = ScreenWidth;
  p.BackBufferHeight = ScreenHeight;
  p.BackBufferFormat = desktop_format;
  p.BackBufferCount = 1;
  p.MultiSampleType = D3DMULTISAMPLE_NONE;
  p.SwapEffect = D3DSWAPEFFECT_COPY;  // the back buffer survives a present: repaints reuse it
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = FALSE;
  p.Flags = 0;
  p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;  // one present per refresh, where it waits
  return p;
}

bool OpenD3dScreen(D3dScreen& screen, IDirect3D9& d3d, HWND window, D3DFORMAT desktop_format,
                   const char*& reason) {
  screen = {};
  if (!ShownFormatOf(desktop_format, screen.format)) {
    reason = "the desktop's pixel format is not 32, 16 or 15 bit";
    return false;
  }
  screen.parameters = ScreenPresentParameters(window, desktop_format);
  D3DPRESENT_PARAMETERS& p = screen.parameters;
  if (FAILED(d3d.CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                              D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &screen.device))) {
    reason = "Direct3D 9 cannot make a device";
    return false;
  }
  if (FAILED(screen.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &screen.back_surface))) {
    CloseD3dScreen(screen);
    reason = "the Direct3D 9 device has no back buffer";
    return false;
  }
  // NOTE: system memory, not the default pool: it outlives a reset of the device.
  if (FAILED(screen.device->CreateOffscreenPlainSurface(ScreenWidth, ScreenHeight, desktop_format,
                                                        D3DPOOL_SYSTEMMEM, &screen.staging,
                                                        nullptr))) {
    CloseD3dScreen(screen);
    reason = "Direct3D 9 cannot make a surface for the screen";
    return false;
  }
  return true;
}

bool PresentD3dScreen(D3dScreen& screen, const DrawingOutput& back_buffer, PixelBox box) {
  if (!DeviceUsable(screen)) return false;
  const bool whole = screen.show_whole;
  if (whole) {
    // NOTE: after a reset the device's back buffer holds anything, beyond the screen too.
    screen.device->ColorFill(screen.back_surface, nullptr, D3DCOLOR_XRGB(0, 0, 0));
    box = WholeScreen;
  }
  if (!Upload(screen, back_buffer, box)) return false;
  screen.show_whole = false;
  // NOTE: always rectangles of their own size: a present without them stretches the back
  // buffer over a client area of another size.
  const RECT rect = whole ? BackBufferRect(screen) : ToRect(box.Empty() ? WholeScreen : box);
  if (screen.device->Present(&rect, &rect, nullptr, nullptr) == D3DERR_DEVICELOST) {
    screen.lost = true;
    return false;
  }
  return true;
}

void RepaintD3dScreen(D3dScreen& screen) {
  if (screen.lost || screen.device == nullptr) return;
  // NOTE: the whole back buffer to the same rectangle of the client area, never to the whole
  // of it: a client area of another size would get the picture stretched.
  const RECT whole = BackBufferRect(screen);
  if (screen.device->Present(&whole, &whole, nullptr, nullptr) == D3DERR_DEVICELOST) {
    screen.lost = true;
  }
}

void ResizeD3dScreen(D3dScreen& screen, int client_width, int client_height) {
  const UINT width = static_cast<UINT>(std::max(client_width, ScreenWidth));
  const UINT height = static_cast<UINT>(std::max(client_height, ScreenHeight));
  D3DPRESENT_PARAMETERS& p = screen.parameters;
  if (p.BackBufferWidth == width && p.BackBufferHeight == height) return;
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  screen.resize_pending = true;
}

void SimulateD3dLoss(D3dScreen& screen, int presents, bool reset_fails) {
  screen.lost = true;
  screen.forced = true;
  screen.forced_reset_fails = reset_fails;
  screen.simulated_loss = presents;
}

void CloseD3dScreen(D3dScreen& screen) {
  if (screen.staging) screen.staging->Release();
  if (screen.back_surface) screen.back_surface->Release();
  if (screen.device) screen.device->Release();
  screen = {};
}
