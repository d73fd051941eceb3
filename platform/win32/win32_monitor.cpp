// What the Win32 backend knows of a monitor and its adapter: the refresh rate, as exactly as
// Windows knows it (the display configuration's rational rate, 59.94 Hz as 60000/1001), the scale
// that fits the monitor, and whether a graphics processor is behind the adapter.
#include <cwchar>

#include "platform/win32/win32_screen.h"

namespace {

// Windows reports 0 or 1 where it does not know the refresh rate; desktops almost always run
// at 60 then.
constexpr unsigned DefaultRefreshHz = 60;
// More display paths than any desktop has; a larger configuration falls back to the mode's rate.
constexpr UINT32 MostPaths = 32;
constexpr UINT32 MostModes = 2 * MostPaths;

// The rate of the active display path whose source is the GDI device `device` (\\.\DISPLAY1);
// zero when the display configuration has none.
RefreshRate ConfiguredRate(const wchar_t* device) {
  DISPLAYCONFIG_PATH_INFO paths[MostPaths];
  DISPLAYCONFIG_MODE_INFO modes[MostModes];
  UINT32 path_count = MostPaths, mode_count = MostModes;
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths, &mode_count, modes, nullptr) !=
      ERROR_SUCCESS) {
    return {};
  }
  for (UINT32 i = 0; i < path_count; ++i) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = paths[i].sourceInfo.adapterId;
    source.header.id = paths[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS ||
        lstrcmpiW(source.viewGdiDeviceName, device) != 0) {
      continue;
    }
    const DISPLAYCONFIG_RATIONAL rate = paths[i].targetInfo.refreshRate;
    return RateOfDisplayPath(rate.Numerator, rate.Denominator);
  }
  return {};
}

// Vendors whose adapters draw in software: Microsoft's (the Basic Render Driver, Hyper-V's
// video).
constexpr unsigned SoftwareVendor = 0x1414;
// A PCI vendor ID has four hex digits.
constexpr int VendorDigits = 4;

// The value of a hex digit; -1 for any other character.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

RefreshRate RateOfDisplayPath(UINT32 numerator, UINT32 denominator) {
  if (denominator == 0 || numerator <= denominator) return {};
  return {numerator, denominator};
}

RefreshRate MonitorRefreshRate(HWND window) {
  MONITORINFOEXW monitor{};
  monitor.cbSize = sizeof monitor;
  const HMONITOR handle = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  const bool named = handle != nullptr && GetMonitorInfoW(handle, &monitor);
  if (named) {
    const RefreshRate configured = ConfiguredRate(monitor.szDevice);
    if (configured.numerator > 0) return configured;
  }
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (EnumDisplaySettingsW(named ? monitor.szDevice : nullptr, ENUM_CURRENT_SETTINGS, &mode) &&
      mode.dmDisplayFrequency > 1) {
    return {static_cast<unsigned>(mode.dmDisplayFrequency), 1};
  }
  return {DefaultRefreshHz, 1};
}

int ScaleForDpi(int dpi) { return dpi >= 2 * UnscaledDpi ? dpi / UnscaledDpi : 1; }

int FittedScale(const MonitorFit& monitor) {
  int scale = ScaleForDpi(monitor.dpi);
  while (scale > 1 && (ScreenWidth * scale + monitor.frame_width > monitor.work_width ||
                       ScreenHeight * scale + monitor.frame_height > monitor.work_height)) {
    --scale;
  }
  return scale;
}

bool NeedsRefit(int scale, const MonitorFit& monitor) { return FittedScale(monitor) != scale; }

bool SaysNoGraphicsProcessor(const wchar_t* device_id) {
  if (_wcsnicmp(device_id, L"PCI\\", 4) != 0) return false;
  const wchar_t* vendor = std::wcsstr(device_id, L"VEN_");
  if (vendor == nullptr) return false;
  unsigned id = 0;
  int digits = 0;
  for (const wchar_t* c = vendor + 4; HexDigit(*c) >= 0; ++c, ++digits) {
    id = id * 16 + static_cast<unsigned>(HexDigit(*c));
  }
  return digits != VendorDigits || id == 0 || id == SoftwareVendor;
}

bool PrimaryAdapterHasNoGraphicsProcessor() {
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
    if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
      return SaysNoGraphicsProcessor(device.DeviceID);
    }
    device.cb = sizeof device;
  }
  return false;
}
