// The trail demo's frame: never clear; draw the current figure in green, then the figure of
// seven frames earlier in black, so the last seven figures trail behind the moving curve.
#include "programs/demos.h"

namespace {

// How many frames a figure stays on screen before its erase pass.
constexpr int TrailLag = 7;

// The current figure's starting phases, and those of the figure drawn TrailLag frames ago.
// NOTE: the screen itself carries the trail; no list of drawn dots is kept.
PhaseSet g_current;
PhaseSet g_lagging;

void InitialiseTrailFrame() {
  g_current = {};
  // The current set's values TrailLag frames earlier: p1 runs forward and p3 backward.
  g_lagging = {static_cast<std::uint8_t>(-TrailLag), 0, static_cast<std::uint8_t>(TrailLag), 0};
}

// The erase pass comes second: a pixel on both figures ends the frame black.
void DrawTrailFrame(const SineTable& table) {
  BeginDrawing(ScreenBackBuffer());
  PlotFigure(DotWalk(table, g_current, DotMapping::QuarterShiftedX), DotColour);
  PlotFigure(DotWalk(table, g_lagging, DotMapping::QuarterShiftedX), EraseColour);
  EndDrawing();
}

void AdvanceTrailFrame() {
  AdvancePhases(g_current);
  AdvancePhases(g_lagging);
}

}  // namespace

const DemoProgram TrailDemo = {
    "zirkulon-trail", "Zirkulon Trail", {InitialiseTrailFrame, DrawTrailFrame, AdvanceTrailFrame}};
