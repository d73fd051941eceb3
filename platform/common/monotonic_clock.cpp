// CLOCK_MONOTONIC readings and absolute sleeps. NOTE: the C library's clock rather than
// std::chrono's, which would map the C++ library into the programs (about 0.9 MB resident).
#include "platform/common/monotonic_clock.h"

#include <errno.h>
#include <time.h>

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * NanosecondsPerSecond + now.tv_nsec;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  const timespec deadline{static_cast<time_t>(deadline_ns / NanosecondsPerSecond),
                          static_cast<long>(deadline_ns % NanosecondsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
