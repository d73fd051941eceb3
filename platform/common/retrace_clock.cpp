// The retrace clock as integer arithmetic on the caller's clock readings: no clock of its own, so
// that tests can run it on made-up readings.
#include "platform/common/retrace_clock.h"

#include <limits>
#include <numeric>

namespace {

constexpr std::int64_t kDefaultRefreshHz = 60;

// One period is units_per_second * denominator / numerator units, split into whole units and a
// fraction of 1/divisor units.
void SetPeriod(RetraceClock& clock, RetraceRate rate) {
  if (rate.numerator <= 0 || rate.denominator <= 0) rate = {kDefaultRefreshHz, 1};
  // Common factors go first, so that the product below stays small: RandR's pixel clock and
  // pixels per frame share many, and so do a counter's frequency and a whole rate.
  const std::int64_t rate_factor = std::gcd(rate.numerator, rate.denominator);
  std::int64_t numerator = rate.numerator / rate_factor;
  std::int64_t denominator = rate.denominator / rate_factor;
  const std::int64_t unit_factor = std::gcd(clock.units_per_second, numerator);
  const std::int64_t units = clock.units_per_second / unit_factor;
  numerator /= unit_factor;
  // NOTE: the product fits 63 bits for every rate a display gives (RandR's 32-bit pixel clock
  // over 16-bit totals in nanoseconds included); a finer one is rounded to what fits.
  while (denominator > std::numeric_limits<std::int64_t>::max() / units) {
    denominator = (denominator + 1) / 2;
    numerator = (numerator + 1) / 2;
  }
  const std::int64_t scaled = units * denominator;
  clock.period = scaled / numerator;
  clock.fraction = scaled % numerator;
  clock.divisor = numerator;
}

// Moves `next` on by one period.
void Advance(RetraceClock& clock) {
  clock.next += clock.period;
  clock.carried += clock.fraction;
  if (clock.carried >= clock.divisor) {
    clock.carried -= clock.divisor;
    ++clock.next;
  }
}

// Makes `at` the last deadline handed out, the next one a period after it.
void CountOnFrom(RetraceClock& clock, std::int64_t at) {
  clock.last = at;
  clock.handed_out = true;
  clock.next = at;
  clock.carried = 0;
  Advance(clock);
}

}  // namespace

void StartRetraceClock(RetraceClock& clock, std::int64_t units_per_second, RetraceRate rate,
                       std::int64_t now) {
  clock = {};
  clock.units_per_second = units_per_second > 0 ? units_per_second : 1;
  SetPeriod(clock, rate);
  clock.next = now;
  clock.last = now;
}

void ChangeRetraceRate(RetraceClock& clock, RetraceRate rate) {
  SetPeriod(clock, rate);
  if (clock.handed_out) {
    CountOnFrom(clock, clock.last);
  } else {
    clock.carried = 0;
  }
}

void RestartRetraceClock(RetraceClock& clock, std::int64_t last_retrace) {
  CountOnFrom(clock, last_retrace);
}

std::int64_t NextRetrace(RetraceClock& clock, std::int64_t now) {
  const std::int64_t deadline = clock.next;
  Advance(clock);
  // Unless the one after it has passed too, this deadline stands, late or not.
  if (clock.next >= now) {
    clock.last = deadline;
    clock.handed_out = true;
    return deadline;
  }
  CountOnFrom(clock, now);
  return now;
}

std::int64_t RetracePeriod(const RetraceClock& clock) { return clock.period; }
