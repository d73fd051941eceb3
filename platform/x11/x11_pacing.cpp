// Pacing arithmetic of the X11 path: no X and no clock of its own, so that tests can run it
// on made-up mode timings.
#include "platform/x11/x11_pacing.h"

RetraceRate ModeRefreshRate(const ModeTimings& mode) {
  // A double-scan mode shows each line twice; an interlaced one shows half the lines per field,
  // which doubles the numerator rather than halving an odd number of lines.
  std::int64_t lines = mode.vertical_total;
  std::int64_t pixel_clock = static_cast<std::int64_t>(mode.pixel_clock_hz);
  if (mode.double_scan) lines *= 2;
  if (mode.interlaced) pixel_clock *= 2;
  const std::int64_t pixels = lines * mode.horizontal_total;
  if (pixels <= 0) return {0, 1};
  return {pixel_clock, pixels};
}
