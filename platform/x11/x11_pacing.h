// Pacing of the X11 path's presents, as plain arithmetic on mode timings and nanosecond clock
// readings: a mode's refresh rate and our own retrace clock.
#pragma once

#include <cstdint>

// Our own retrace: deadline n is start + n * period, the period kept to a fraction of a
// nanosecond, so that 59.94 Hz stays 59.94 Hz over hours instead of rounding every frame.
struct RetraceClock {
  std::int64_t start_ns = 0;  // deadline 0
  std::int64_t count = 0;     // the number of the next deadline to hand out
  double period_ns = 0;
};

// The timings of a display mode, as X's RandR reports them.
struct ModeTimings {
  unsigned long pixel_clock_hz;
  unsigned int horizontal_total, vertical_total;  // in pixels and lines, blanking included
  bool double_scan, interlaced;
};

// The mode's refresh rate in Hz, exact to the timings; 0 where they are missing (Xvfb's modes).
double ModeRefreshHz(const ModeTimings& mode);

// The period of a display refreshing `hz` times a second; 60 Hz where the display reports none.
double RefreshPeriodNs(double hz);

// Starts the clock at `now_ns` with the given period; the first deadline is `now_ns` itself, so
// the first frame shows at once.
void StartRetraceClock(RetraceClock& clock, double period_ns, std::int64_t now_ns);

// Changes the period from the last deadline on, so that the next one is one new period after it.
void ChangeRetracePeriod(RetraceClock& clock, double period_ns);

// The next deadline, in ns. After a stall longer than a period (a drag, a debugger) the count
// starts again at `now_ns` instead of racing to catch up.
std::int64_t NextRetrace(RetraceClock& clock, std::int64_t now_ns);
