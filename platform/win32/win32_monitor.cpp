// What the Win32 backend knows of a monitor: its refresh rate, as exactly as Windows knows it (the
// display configuration's rational rate, 59.94 Hz as 60000/1001), and its scale.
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
    if (rate.Denominator > 0 && rate.Numerator > rate.Denominator) {
      return {rate.Numerator, rate.Denominator};
    }
  }
  return {};
}

}  // namespace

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
