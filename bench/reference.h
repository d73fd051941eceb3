// The cost floor every benchmark here is compared with: filling one 640 x 480 x 4-byte
// buffer and copying it to another, which any present must do at least once.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/common/screen_buffer.h"

inline void BM_FillAndCopyBuffer(benchmark::State& state) {
  std::vector<Pixel> source(ScreenPixelCount), target(ScreenPixelCount);
  Pixel colour = 0xFF000000;
  for (auto _ : state) {
    std::fill(source.begin(), source.end(), ++colour);
    std::memcpy(target.data(), source.data(), source.size() * sizeof(Pixel));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
