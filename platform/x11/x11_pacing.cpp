// Pacing arithmetic of the X11 path: no X and no clock of its own, so that tests can run it
// on made-up clock readings.
#include "platform/x11/x11_pacing.h"

#include <cmath>

#include "platform/common/monotonic_clock.h"

namespace {

// Xvfb and some drivers report no refresh rate; desktops almost always run at this one.
constexpr double DefaultRefreshHz = 60;

std::int64_t Deadline(const RetraceClock& clock, std::int64_t number) {
  return clock.start_ns + std::llround(static_cast<double>(number) * clock.period_ns);
}

}  // namespace

double ModeRefreshHz(const ModeTimings& mode) {
  double lines = mode.vertical_total;
  // A double-scan mode shows each line twice; an interlaced one shows half the lines per field.
  if (mode.double_scan) lines *= 2;
  if (mode.interlaced) lines /= 2;
  const double pixels = lines * mode.horizontal_total;
  return pixels > 0 ? static_cast<double>(mode.pixel_clock_hz) / pixels : 0;
}

double RefreshPeriodNs(double hz) {
  return static_cast<double>(NanosecondsPerSecond) / (hz > 0 ? hz : DefaultRefreshHz);
}

void StartRetraceClock(RetraceClock& clock, double period_ns, std::int64_t now_ns) {
  clock = {now_ns, 0, period_ns};
}

void ChangeRetracePeriod(RetraceClock& clock, double period_ns) {
  // The last deadline handed out becomes deadline 0 of the new period.
  if (clock.count > 0) {
    clock = {Deadline(clock, clock.count - 1), 1, period_ns};
  } else {
    clock.period_ns = period_ns;
  }
}

std::int64_t NextRetrace(RetraceClock& clock, std::int64_t now_ns) {
  const std::int64_t deadline = Deadline(clock, clock.count++);
  if (static_cast<double>(deadline) + clock.period_ns < static_cast<double>(now_ns)) {
    clock = {now_ns, 1, clock.period_ns};
    return now_ns;
  }
  return deadline;
}
