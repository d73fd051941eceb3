// The in-memory backend's own controls, for tests and offscreen capture: scripted start-up
// results and window messages, a record of the calls made, and a hook on every present.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/common/screen_buffer.h"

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

// The code a poll returns when it handles the user's close request (which queues WindowCloseEvent).
inline constexpr int MemoryCloseRequestMessage = 16;

// Called after every present with the screen as it now shows.
using PresentObserver = void (*)(const DrawingOutput& shown, void* context);

// Forgets all state, scripts start-up, and keeps up to `record_capacity` calls from now on.
void ResetMemoryPlatform(MemoryStartup startup = {}, std::size_t record_capacity = 0);
// The calls recorded since the reset, oldest first; at most record_capacity of them.
std::span<const PlatformCall> MemoryCallRecord();
// Queues a window message with that code (not WindowCloseEvent) for a later poll; false when full.
bool PostMemoryMessage(int code);
// Queues the user's close request as the next message; false when the message queue is full.
bool PostMemoryCloseRequest();
// Sets the hook PresentScreen calls; null removes it.
void SetMemoryPresentObserver(PresentObserver observer, void* context);
// Whether the main window exists now, and its title.
bool MemoryWindowOpen();
std::string MemoryWindowTitle();
// Whether the screen exists now.
bool MemoryScreenOpen();
// Presents since the reset.
long MemoryPresentCount();
