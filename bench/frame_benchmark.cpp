// What one frame costs to compose, on the in-memory backend (no presenting), and one figure
// walk, beside the buffer fill-and-copy reference.
#include <benchmark/benchmark.h>

#include "bench/reference.h"
#include "platform/memory/platform_memory.h"
#include "programs/demos.h"

namespace {

// A frame as the loop runs it minus the present: draw, then advance.
void ComposeFrames(benchmark::State& state, const DemoProgram& demo) {
  ResetMemoryPlatform();
  OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, demo.window_title, 3);
  OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight, false, 0,
                     0, true);
  const SineTable table = BuildSineTable();
  demo.composer.initialise();
  for (auto _ : state) {
    demo.composer.draw_frame(table);
    demo.composer.advance();
    benchmark::ClobberMemory();
  }
  ReleasePlatform();
}

void BM_PlainFrame(benchmark::State& state) { ComposeFrames(state, PlainDemo); }
void BM_TrailFrame(benchmark::State& state) { ComposeFrames(state, TrailDemo); }

void BM_DotWalk(benchmark::State& state) {
  const SineTable table = BuildSineTable();
  PhaseSet start{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(DotWalk(table, start, DotMapping::QuarterShiftedX));
    AdvancePhases(start);
  }
}

}  // namespace

BENCHMARK(BM_FillAndCopyBuffer);
BENCHMARK(BM_PlainFrame);
BENCHMARK(BM_TrailFrame);
BENCHMARK(BM_DotWalk);
BENCHMARK_MAIN();
