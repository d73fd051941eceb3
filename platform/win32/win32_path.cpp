// Which way the Win32 backend shows its screen, as rules on plain values: Direct3D 9 or GDI at
// start-up and after a change of scale, and the present cost that sends Direct3D 9 to GDI.
#include <cmath>

#include "platform/win32/win32_screen.h"

namespace {

// Far beyond any process's share of a core (a thousand cores): where the wall time is a tick
// or two, the figure stays a number.
constexpr double MostTenths = 1e6;

}  // namespace

int PresentCostTenths(double cpu_seconds, double wall_seconds) {
  if (!(wall_seconds > 0) || !(cpu_seconds > 0)) return 0;
  return static_cast<int>(std::lround(std::fmin(1000 * cpu_seconds / wall_seconds, MostTenths)));
}

bool PresentsTooCostly(int tenths) { return tenths > CostlyPresentTenths; }

const char* WhyNotDirect3D(const PathRules& rules, int scale) {
  if (!rules.direct3d_allowed) return "";
  if (!rules.gdi_allowed) return nullptr;
  if (scale > 1) return "a scaled screen";
  // NOTE: where Windows names no graphics processor (Wine on a machine without a GPU), Direct3D 9
  // draws in software: two to fifty times GDI's cost, a hundred megabytes, and at times (Wine 8
  // and 10) a hang in its own code when the X server goes away. It is not even loaded then.
  if (!rules.try_direct3d && rules.no_graphics_processor) return "no graphics processor";
  return nullptr;
}
