// The drawing operations of the windowed backends, on the one back buffer they all keep in
// memory. Presenting and the buffer's lifetime stay with each backend.
#include "platform/common/window_screen.h"

#include "platform/common/platform_report.h"

DrawingOutput g_back_buffer;
DrawingContext g_drawing;

int BeginDrawing(DrawingOutput* output) { return OpenDrawing(g_drawing, output); }

void PlotPixel(int x, int y, Colour colour) { DrawPixel(g_drawing, x, y, colour); }

void FillRectangle(int x, int y, int width, int height, Colour colour) {
  DrawRectangle(g_drawing, x, y, width, height, colour);
}

void EndDrawing() { CloseDrawing(g_drawing); }

bool MainWindowMayOpen(bool screen_system_ready, int number, bool window_open) {
  if (!screen_system_ready) return PlatformFailWith("the screen system is not ready");
  if (number != MainWindowNumber || window_open)
    return PlatformFailWith("only one main window exists");
  return true;
}
