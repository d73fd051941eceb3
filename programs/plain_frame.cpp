// The plain demo's frame: black out the whole screen, then draw the current figure in green,
// so exactly one figure shows at a time.
#include "programs/demos.h"

namespace {

// p1 runs forward and p3 backward one step a frame; p2 and p4 stay 0.
PhaseSet g_start;

void InitialisePlainFrame() { g_start = {}; }

void DrawPlainFrame(const SineTable& table) {
  BeginDrawing(ScreenBackBuffer());
  FillRectangle(0, 0, ScreenWidth, ScreenHeight, EraseColour);
  PlotFigure(DotWalk(table, g_start, DotMapping::SwappedAxes), DotColour);
  EndDrawing();
}

void AdvancePlainFrame() { AdvancePhases(g_start); }

}  // namespace

const DemoProgram PlainDemo = {
    "zirkulon", "Zirkulon", {InitialisePlainFrame, DrawPlainFrame, AdvancePlainFrame}};
