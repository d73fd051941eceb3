// Our own retrace clock for presents the display does not pace (GDI, a lost device, or a
// present that returns at once, as under Wine): sleeps to performance-counter deadlines.
#include "platform/win32/win32_screen.h"
// After windows.h, which the timer resolution calls expect.
#include <mmsystem.h>

namespace {

// A sleep ends on the system tick, 15.6 ms unless raised to this, in milliseconds.
constexpr UINT FineTickMs = 1;
constexpr long long MillisecondsPerSecond = 1000;

}  // namespace

long long PerformanceTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void SetClockRate(RefreshClock& clock, long long ticks_per_second, RefreshRate rate,
                  long long now) {
  // NOTE: ticks_per_second * denominator stays far inside 64 bits (10 MHz counters, and
  // denominators Windows gives up to a million).
  const long long numerator = rate.numerator > 0 ? rate.numerator : 60;
  const long long denominator = rate.numerator > 0 && rate.denominator > 0 ? rate.denominator : 1;
  const long long scaled = ticks_per_second * denominator;
  clock.period_ticks = scaled / numerator;
  clock.fraction = scaled % numerator;
  clock.divisor = numerator;
  clock.carried = 0;
  clock.next_deadline = now;
}

long long AdvanceDeadline(RefreshClock& clock, long long now) {
  clock.next_deadline += clock.period_ticks;
  clock.carried += clock.fraction;
  if (clock.carried >= clock.divisor) {
    clock.carried -= clock.divisor;
    ++clock.next_deadline;
  }
  if (clock.next_deadline + clock.period_ticks < now) {
    clock.next_deadline = now;
    clock.carried = 0;
  }
  return clock.next_deadline;
}

void OpenRefreshTimer(RefreshTimer& timer, RefreshRate rate) {
  timer = {};
  timer.raised_timer_resolution = timeBeginPeriod(FineTickMs) == TIMERR_NOERROR;
  QueryPerformanceFrequency(&timer.frequency);
  SetRefreshTimerRate(timer, rate);
}

void SetRefreshTimerRate(RefreshTimer& timer, RefreshRate rate) {
  timer.rate = rate;
  SetClockRate(timer.clock, timer.frequency.QuadPart, rate, PerformanceTicks());
}

void RestartRefreshTimer(RefreshTimer& timer) {
  timer.clock.next_deadline = PerformanceTicks();
  timer.clock.carried = 0;
}

long long RefreshPeriodTicks(const RefreshTimer& timer) { return timer.clock.period_ticks; }

// NOTE: a plain sleep of the whole milliseconds to the deadline, not a waitable timer set for
// each refresh: under Wine 8 at 144 Hz the timer took 4.8 % of a core and 3.3 % more in Wine's
// server, the sleep 2.3 % and 1.2 %. At the raised resolution a sleep ends within a millisecond
// or so, and the next deadline is still one period after this one, so none is lost.
void WaitForNextRefresh(RefreshTimer& timer) {
  const long long now = PerformanceTicks();
  const long long ahead = AdvanceDeadline(timer.clock, now) - now;
  if (ahead <= 0) return;
  Sleep(static_cast<DWORD>(ahead * MillisecondsPerSecond / timer.frequency.QuadPart));
}

void CloseRefreshTimer(RefreshTimer& timer) {
  if (timer.raised_timer_resolution) timeEndPeriod(FineTickMs);
  timer = {};
}
