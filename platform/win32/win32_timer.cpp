// Our own retrace clock for presents the display does not pace (GDI, a lost device, or a
// present that returns at once, as under Wine): sleeps to performance-counter deadlines.
#include "platform/win32/win32_screen.h"
// After windows.h, which the timer resolution calls expect.
#include <mmsystem.h>

namespace {

// A sleep ends on the system tick, 15.6 ms unless raised to this, in milliseconds.
constexpr UINT FineTickMs = 1;
constexpr long long MillisecondsPerSecond = 1000;

RetraceRate RetraceRateOf(RefreshRate rate) { return {rate.numerator, rate.denominator}; }

}  // namespace

long long PerformanceTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void OpenRefreshTimer(RefreshTimer& timer, RefreshRate rate) {
  timer = {};
  timer.raised_timer_resolution = timeBeginPeriod(FineTickMs) == TIMERR_NOERROR;
  QueryPerformanceFrequency(&timer.frequency);
  timer.rate = rate;
  StartRetraceClock(timer.clock, timer.frequency.QuadPart, RetraceRateOf(rate), PerformanceTicks());
}

void SetRefreshTimerRate(RefreshTimer& timer, RefreshRate rate) {
  timer.rate = rate;
  ChangeRetraceRate(timer.clock, RetraceRateOf(rate));
}

void RestartRefreshTimer(RefreshTimer& timer) {
  RestartRetraceClock(timer.clock, PerformanceTicks());
}

long long RefreshPeriodTicks(const RefreshTimer& timer) { return RetracePeriod(timer.clock); }

// NOTE: a plain sleep of the whole milliseconds to the deadline, not a waitable timer set for
// each refresh: under Wine 8 at 144 Hz the timer took 4.8 % of a core and 3.3 % more in Wine's
// server, the sleep 2.3 % and 1.2 %. At the raised resolution a sleep ends within a millisecond
// or so, and the next deadline is still one period after this one, so none is lost.
void WaitForNextRefresh(RefreshTimer& timer) {
  const long long now = PerformanceTicks();
  const long long ahead = NextRetrace(timer.clock, now) - now;
  if (ahead <= 0) return;
  Sleep(static_cast<DWORD>(ahead * MillisecondsPerSecond / timer.frequency.QuadPart));
}

void CloseRefreshTimer(RefreshTimer& timer) {
  if (timer.raised_timer_resolution) timeEndPeriod(FineTickMs);
  timer = {};
}
