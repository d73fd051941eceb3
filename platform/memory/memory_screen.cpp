// The in-memory backend's state: a main window, a back buffer in memory with no window system
// behind it, a ring of window messages, and the hook each present calls.
#include "platform/memory/memory_screen.h"

#include <array>

#include "platform/common/platform_report.h"
#include "platform/common/window_close.h"

namespace {

constexpr std::size_t MessageQueueSize = 1024;

struct MemoryWindow {
  bool open = false;
  std::string title;
};

struct MemoryPlatform {
  MemoryWindow window;
  bool screen_open = false;
  DrawingOutput back_buffer{};
  DrawingContext drawing;
  // Messages not yet handled, as a ring; a close request is stored as MemoryCloseRequestMessage.
  std::array<int, MessageQueueSize> messages{};
  std::size_t message_head = 0, message_count = 0;
  PresentObserver observer = nullptr;
  void* observer_context = nullptr;
  long present_count = 0;
  long reset_count = 0;
};

MemoryPlatform g_platform;

// The next message, handled as its window would; 0 when none is pending.
int HandleNextMessage() {
  if (g_platform.message_count == 0) return 0;
  const int code = g_platform.messages[g_platform.message_head];
  g_platform.message_head = (g_platform.message_head + 1) % MessageQueueSize;
  --g_platform.message_count;
  // NOTE: a close request leaves the window open and only queues the event; a later poll returns
  // it.
  if (code == MemoryCloseRequestMessage) QueueWindowClose();
  return code;
}

}  // namespace

void ResetMemoryPlatform() {
  g_platform.window = {};
  g_platform.screen_open = false;
  ClearOutput(g_platform.back_buffer);
  g_platform.drawing = {};
  g_platform.message_head = g_platform.message_count = 0;
  ForgetWindowClose();
  g_platform.observer = nullptr;
  g_platform.observer_context = nullptr;
  g_platform.present_count = 0;
  ++g_platform.reset_count;
  ClearPlatformFailure();
}

bool QueueMemoryMessage(int code) {
  if (g_platform.message_count == MessageQueueSize) return false;
  g_platform.messages[(g_platform.message_head + g_platform.message_count++) % MessageQueueSize] =
      code;
  return true;
}

long MemoryResetCount() { return g_platform.reset_count; }

bool PostMemoryCloseRequest() { return QueueMemoryMessage(MemoryCloseRequestMessage); }

void SetMemoryPresentObserver(PresentObserver observer, void* context) {
  g_platform.observer = observer;
  g_platform.observer_context = context;
}

bool MemoryWindowOpen() { return g_platform.window.open; }
std::string MemoryWindowTitle() { return g_platform.window.title; }
bool MemoryScreenOpen() { return g_platform.screen_open; }
long MemoryPresentCount() { return g_platform.present_count; }

int OpenMemoryWindow(int number, const char* title) {
  if (number != MainWindowNumber) return PlatformFail("no such window number");
  g_platform.window = {true, title};
  return 1;
}

NativeWindowHandle MemoryWindowHandle(int number) {
  const bool ours = number == MainWindowNumber && g_platform.window.open;
  return ours ? &g_platform.window : nullptr;
}

int OpenMemoryScreen(NativeWindowHandle window) {
  if (window != &g_platform.window || !g_platform.window.open)
    return PlatformFail("not the main window");
  g_platform.screen_open = true;
  ClearOutput(g_platform.back_buffer);
  return 1;
}

DrawingOutput* MemoryBackBuffer() {
  return g_platform.screen_open ? &g_platform.back_buffer : nullptr;
}

DrawingContext& MemoryDrawing() { return g_platform.drawing; }

int PresentMemoryScreen() {
  const int result = g_platform.screen_open && g_platform.drawing.open == nullptr;
  if (result != 0) {
    ++g_platform.present_count;
    if (g_platform.observer)
      g_platform.observer(g_platform.back_buffer, g_platform.observer_context);
  }
  return result;
}

int PollMemoryWindow() { return TakeWindowClose() ? WindowCloseEvent : HandleNextMessage(); }

void ReleaseMemoryPlatform() {
  CloseDrawing(g_platform.drawing);
  g_platform.screen_open = false;
  g_platform.window.open = false;
}

// Both the plain and the recording operations leave the frame loop to the shell.
bool PlatformRunsFrames(int (*)(), int (*)()) { return false; }
