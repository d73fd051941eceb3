// The in-memory backend as the tests link it: the same window and screen, with scripted
// start-up results and window messages, and a record of the calls made.
#pragma once

#include <cstddef>
#include <span>

#include "platform/memory/memory_screen.h"

// The platform operations, as they appear in the call record.
enum class PlatformOp {
  StartPlatform,
  InitScreenSystem,
  OpenMainWindow,
  MainWindowHandle,
  OpenScreenInWindow,
  ScreenBackBuffer,
  BeginDrawing,
  PlotPixel,
  FillRectangle,
  EndDrawing,
  PresentScreen,
  PollWindowEvent,
  ReleasePlatform,
};

// One recorded call: its integer arguments in order (handles and pointers left out), the colour
// where it takes one, and its result where it has one.
struct PlatformCall {
  PlatformOp op;
  int args[8] = {};
  Colour colour = 0;
  int result = 0;
};

// What the three start-up calls that the demos test will return; non-zero is success.
struct MemoryStartup {
  int init_screen_system = 1;
  int open_main_window = 1;
  int open_screen_in_window = 1;
};

// Forgets all state (ResetMemoryPlatform), scripts start-up, and keeps up to `record_capacity`
// calls from now on. A plain ResetMemoryPlatform since then means no script and no record.
void ResetMemorySpy(MemoryStartup startup = {}, std::size_t record_capacity = 0);
// The calls recorded since the reset, oldest first; at most record_capacity of them.
std::span<const PlatformCall> MemoryCallRecord();
// Queues a window message with that code (not WindowCloseEvent) for a later poll; false when full.
bool PostMemoryMessage(int code);
