// Our own retrace clock for presents the display does not pace (GDI, a lost device, or a
// present that returns at once, as under Wine): a waitable timer on performance-counter deadlines.
#include "platform/win32/win32_screen.h"
// After windows.h, which the timer resolution calls expect.
#include <mmsystem.h>

namespace {

// Windows 10 1803 and later; older systems reject the flag, and get a normal timer.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A normal timer wakes on the system tick, 15.6 ms unless raised to this, in milliseconds.
constexpr UINT FineTickMs = 1;
constexpr long long HundredNanosecondsPerSecond = 10'000'000;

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

bool OpenRefreshTimer(RefreshTimer& timer, RefreshRate rate) {
  timer = {};
  timer.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS);
  if (timer.timer == nullptr) {
    timer.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (timer.timer == nullptr) return false;
    timer.raised_timer_resolution = timeBeginPeriod(FineTickMs) == TIMERR_NOERROR;
  }
  QueryPerformanceFrequency(&timer.frequency);
  SetRefreshTimerRate(timer, rate);
  return true;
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

void WaitForNextRefresh(RefreshTimer& timer) {
  const long long now = PerformanceTicks();
  const long long ahead = AdvanceDeadline(timer.clock, now) - now;
  if (ahead <= 0) return;
  // Negative due times are relative, in 100 ns units.
  LARGE_INTEGER due;
  due.QuadPart = -(ahead * HundredNanosecondsPerSecond / timer.frequency.QuadPart);
  if (due.QuadPart == 0) return;
  if (SetWaitableTimer(timer.timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer.timer, INFINITE);
  }
}

void CloseRefreshTimer(RefreshTimer& timer) {
  if (timer.raised_timer_resolution) timeEndPeriod(FineTickMs);
  if (timer.timer) CloseHandle(timer.timer);
  timer = {};
}
