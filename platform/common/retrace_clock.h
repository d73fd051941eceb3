// Our own retrace clock, for presents that nothing else paces: deadlines one refresh period apart
// in the unit the backend's clock counts, from a rate kept as the exact rational the display gives.
#pragma once

#include <cstdint>

// A refresh rate of numerator / denominator Hz, as the display gives it: 60000/1001 for 59.94 Hz
// from Windows, a mode's pixel clock over the pixels of a frame from RandR. A zero or negative
// part says nothing, which is taken as 60 Hz, the rate desktops almost always run at.
struct RetraceRate {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
};

// Deadlines in the caller's unit (nanoseconds, performance-counter ticks): each one the last plus
// the period's whole units, its fraction carried, so that 59.94 Hz stays exact over any run.
struct RetraceClock {
  std::int64_t units_per_second = 0;
  std::int64_t period = 0;    // the whole units of one period
  std::int64_t fraction = 0;  // and its fraction, in 1/divisor units
  std::int64_t divisor = 1;
  std::int64_t next = 0;     // the next deadline to hand out
  std::int64_t carried = 0;  // the fraction `next` lies past its whole units, in 1/divisor units
  std::int64_t last = 0;     // the last deadline handed out, once `handed_out`
  bool handed_out = false;
};

// Starts the clock at `rate` on a clock counting `units_per_second`; the first deadline is `now`
// itself, so that the first frame shows at once.
void StartRetraceClock(RetraceClock& clock, std::int64_t units_per_second, RetraceRate rate,
                       std::int64_t now);

// Changes the rate from the last deadline on: the next one is one new period after it (after a
// move to another monitor), or still the start where none was handed out yet.
void ChangeRetraceRate(RetraceClock& clock, RetraceRate rate);

// Counts again from a retrace at `last_retrace` that came by other means (the device's own
// presents): the next deadline is one period after it.
void RestartRetraceClock(RetraceClock& clock, std::int64_t last_retrace);

// The next deadline. After a stall longer than a period (a drag, a debugger) the count starts
// again at `now`, which it hands out, instead of racing through the backlog; a loop late by up to
// a period keeps its deadlines, so the lost time is made up.
std::int64_t NextRetrace(RetraceClock& clock, std::int64_t now);

// The whole units of one period.
std::int64_t RetracePeriod(const RetraceClock& clock);
