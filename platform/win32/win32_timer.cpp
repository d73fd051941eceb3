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

bool OpenRefreshTimer(RefreshTimer& timer, int refresh_hz) {
  timer = {};
  timer.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS);
  if (timer.timer == nullptr) {
    timer.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (timer.timer == nullptr) return false;
    timer.raised_timer_resolution = timeBeginPeriod(FineTickMs) == TIMERR_NOERROR;
  }
  QueryPerformanceFrequency(&timer.frequency);
  timer.period_ticks = timer.frequency.QuadPart / refresh_hz;
  timer.next_deadline = PerformanceTicks();
  return true;
}

void WaitForNextRefresh(RefreshTimer& timer) {
  const long long now = PerformanceTicks();
  timer.next_deadline += timer.period_ticks;
  if (timer.next_deadline + timer.period_ticks < now) timer.next_deadline = now;
  const long long ahead = timer.next_deadline - now;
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
