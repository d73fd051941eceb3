// The back buffer and drawing operations of every backend that shows its screen in a window
// (X11, Wayland, Win32, web): written once here. Each backend opens and closes its screen and
// copies the buffer out at each present; the in-memory backend has its own, which records every
// call.
#pragma once

#include "platform/common/screen_buffer.h"

// The window's back buffer: drawn on between BeginDrawing and EndDrawing, copied out by presents.
extern DrawingOutput g_back_buffer;
// The drawing context on it; open only between BeginDrawing and EndDrawing.
extern DrawingContext g_drawing;

// What each windowed backend's OpenMainWindow checks first: its screen system started, and the
// window asked for the main one, not open yet. Otherwise the reason is recorded and false returned.
bool MainWindowMayOpen(bool screen_system_ready, int number, bool window_open);
