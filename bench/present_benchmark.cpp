// What one present costs on the SDL backend under SDL's headless dummy driver, without the
// retrace wait, beside the buffer fill-and-copy reference.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/reference.h"

namespace {

void BM_PresentScreen(benchmark::State& state) {
  StartPlatform();
  // NOTE: retrace sync off, so that the cost of the copy shows rather than the 60 Hz wait.
  if (!InitScreenSystem() ||
      !OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "bench", 3) ||
      !OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                          false, 0, 0, false)) {
    state.SkipWithError(PlatformFailureReason());
  }
  for (auto _ : state) PresentScreen();
  ReleasePlatform();
}

}  // namespace

BENCHMARK(BM_FillAndCopyBuffer);
BENCHMARK(BM_PresentScreen);

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
