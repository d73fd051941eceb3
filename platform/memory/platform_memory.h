// The in-memory backend's own controls, for offscreen capture: a hook on every present and the
// user's close request. The tests' call record and scripted start-up are in memory_spy.h.
#pragma once

#include "platform/common/screen_buffer.h"

// Called after every present with the screen as it now shows.
using PresentObserver = void (*)(const DrawingOutput& shown, void* context);

// Forgets all state: no window, no screen, no messages, no hook, no presents.
void ResetMemoryPlatform();
// Queues the user's close request as the next message; false when the message queue is full.
bool PostMemoryCloseRequest();
// Sets the hook PresentScreen calls; null removes it.
void SetMemoryPresentObserver(PresentObserver observer, void* context);
// Presents since the reset.
long MemoryPresentCount();
