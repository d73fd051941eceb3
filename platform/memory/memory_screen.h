// The in-memory backend's window, screen and message queue, which both the shipped platform
// operations (platform_memory.cpp) and the tests' recording ones (memory_spy.cpp) act on.
#pragma once

#include <string>

#include "platform/memory/platform_memory.h"
#include "shell/platform.h"

// The code a poll returns when it handles the user's close request (which queues WindowCloseEvent).
inline constexpr int MemoryCloseRequestMessage = 16;

// Queues a window message for a later poll; false when the queue is full.
bool QueueMemoryMessage(int code);
// How many times ResetMemoryPlatform has run, so that what builds on this state can tell that
// it was reset under it.
long MemoryResetCount();

// The platform operations' work, each as its operation of the same role describes it; a
// failing step records its reason with PlatformFail.
int OpenMemoryWindow(int number, const char* title);
NativeWindowHandle MemoryWindowHandle(int number);
int OpenMemoryScreen(NativeWindowHandle window);
DrawingOutput* MemoryBackBuffer();
// The drawing in progress, which BeginDrawing opens on the back buffer and EndDrawing closes.
DrawingContext& MemoryDrawing();
int PresentMemoryScreen();
int PollMemoryWindow();
void ReleaseMemoryPlatform();

// Whether the main window exists now, and its title.
bool MemoryWindowOpen();
std::string MemoryWindowTitle();
// Whether the screen exists now.
bool MemoryScreenOpen();
