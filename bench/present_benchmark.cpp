// What one present costs on the Linux backend's X11 path (on the X display DISPLAY names, a
// private Xvfb in bench/microbench.sh), without the retrace wait, beside the buffer
// fill-and-copy reference. Drawing is kept out of the timing.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/reference.h"
#include "core/dot_figure.h"

namespace {

// Opens the screen with retrace sync off, so that the cost of the copy shows, not the 60 Hz wait.
bool OpenUnpacedScreen() {
  StartPlatform();
  return InitScreenSystem() &&
         OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "bench", 3) &&
         OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                            false, 0, 0, false);
}

// A present after every pixel changed: the whole back buffer is copied.
void BM_PresentWholeScreen(benchmark::State& state) {
  if (!OpenUnpacedScreen()) state.SkipWithError(PlatformFailureReason());
  Colour colour = DotColour;
  for (auto _ : state) {
    state.PauseTiming();
    colour = colour == DotColour ? EraseColour : DotColour;
    BeginDrawing(ScreenBackBuffer());
    FillRectangle(0, 0, ScreenWidth, ScreenHeight, colour);
    EndDrawing();
    state.ResumeTiming();
    PresentScreen();
  }
  ReleasePlatform();
}

// A present after a plain-demo frame: the last and the new figure's box is copied.
void BM_PresentPlainFrame(benchmark::State& state) {
  if (!OpenUnpacedScreen()) state.SkipWithError(PlatformFailureReason());
  const SineTable table = BuildSineTable();
  PhaseSet start{};
  for (auto _ : state) {
    state.PauseTiming();
    BeginDrawing(ScreenBackBuffer());
    FillRectangle(0, 0, ScreenWidth, ScreenHeight, EraseColour);
    for (const ScreenPoint& p : DotWalk(table, start, DotMapping::SwappedAxes)) {
      PlotPixel(p.x, p.y, DotColour);
    }
    EndDrawing();
    AdvancePhases(start);
    state.ResumeTiming();
    PresentScreen();
  }
  ReleasePlatform();
}

}  // namespace

BENCHMARK(BM_FillAndCopyBuffer);
BENCHMARK(BM_PresentWholeScreen);
BENCHMARK(BM_PresentPlainFrame);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
