// The in-memory backend's platform operations as zirkulon-capture and zirkulon-icon link them:
// each does its work on the state in memory_screen.cpp, and nothing else.
#include "platform/memory/memory_screen.h"

void StartPlatform() {}

int InitScreenSystem() { return 1; }

int OpenMainWindow(int number, int, int, int, int, const char* title, int) {
  return OpenMemoryWindow(number, title);
}

NativeWindowHandle MainWindowHandle(int number) { return MemoryWindowHandle(number); }

int OpenScreenInWindow(NativeWindowHandle window, int, int, int, int, bool, int, int, bool) {
  return OpenMemoryScreen(window);
}

DrawingOutput* ScreenBackBuffer() { return MemoryBackBuffer(); }

int BeginDrawing(DrawingOutput* output) { return OpenDrawing(MemoryDrawing(), output); }

void PlotPixel(int x, int y, Colour colour) { DrawPixel(MemoryDrawing(), x, y, colour); }

void FillRectangle(int x, int y, int width, int height, Colour colour) {
  DrawRectangle(MemoryDrawing(), x, y, width, height, colour);
}

void EndDrawing() { CloseDrawing(MemoryDrawing()); }

int PresentScreen() { return PresentMemoryScreen(); }

int PollWindowEvent() { return PollMemoryWindow(); }

void ReleasePlatform() { ReleaseMemoryPlatform(); }
