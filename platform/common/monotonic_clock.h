// The clock of the Linux display paths: monotonic nanoseconds and sleeps to a deadline, from the
// C library, so that the programs need nothing of the C++ library at run time.
#pragma once

#include <cstdint>

inline constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;

// Now, on CLOCK_MONOTONIC.
std::int64_t MonotonicNs();
// Sleeps until that reading of MonotonicNs; at once where it has passed. Signals do not cut it
// short.
void SleepUntilNs(std::int64_t deadline_ns);
