// The in-memory backend: every platform operation on a back buffer in memory, with no window
// system behind it. Start-up results and messages are scripted; every call can be recorded.
#include "platform/memory/platform_memory.h"

#include <array>
#include <vector>

#include "platform/common/platform_report.h"

namespace {

// Messages that can wait at once; PostMessage refuses the next one rather than overwrite the
// oldest.
constexpr std::size_t MessageQueueSize = 1024;

// The address of the one MemoryWindow in g_platform doubles as the native window handle.
struct MemoryWindow {
  bool open = false;
  std::string title;
};

struct MemoryPlatform {
  MemoryStartup startup;
  std::vector<PlatformCall> record;
  // Kept apart from record.capacity(), which may be larger than asked for and does not shrink on a
  // reset.
  std::size_t record_capacity = 0;
  MemoryWindow window;
  bool screen_open = false;
  DrawingOutput back_buffer{};
  DrawingContext drawing;
  // Messages not yet handled, as a ring; a close request is stored as MemoryCloseRequestMessage.
  std::array<int, MessageQueueSize> messages{};
  // The head indexes the oldest message; the next free slot lies message_count places after it,
  // wrapping round.
  std::size_t message_head = 0, message_count = 0;
  bool close_queued = false;
  PresentObserver observer = nullptr;
  void* observer_context = nullptr;
  long present_count = 0;
};

MemoryPlatform g_platform;

// Appends to the record while it has room; never allocates after the reset.
int Record(PlatformOp op, std::initializer_list<int> args = {}, Colour colour = 0, int result = 0) {
  // Once the record is full, later calls are dropped and the earliest stay; the result still goes
  // back to the caller.
  if (g_platform.record.size() < g_platform.record_capacity) {
    PlatformCall call{op};
    std::size_t i = 0;
    // A list may hold at most eight values, the size of args; OpenScreenInWindow uses all eight.
    for (int arg : args) call.args[i++] = arg;
    call.colour = colour;
    call.result = result;
    g_platform.record.push_back(call);
  }
  return result;
}

// Passes the result through, and on 0 also sets the failure reason. Callers give a literal 0 to
// fail for a reason of their own.
int ScriptedResult(int result, const char* reason) {
  if (result == 0) PlatformFail("%s", reason);
  return result;
}

bool PostMessage(int code) {
  if (g_platform.message_count == MessageQueueSize) return false;
  // The count is read before it goes up: with head 1020 and 10 waiting, the new code lands in slot
  // 1030 % 1024 = 6.
  g_platform.messages[(g_platform.message_head + g_platform.message_count++) % MessageQueueSize] =
      code;
  return true;
}

// The next message, handled as its window would; 0 when none is pending.
int HandleNextMessage() {
  if (g_platform.message_count == 0) return 0;
  const int code = g_platform.messages[g_platform.message_head];
  g_platform.message_head = (g_platform.message_head + 1) % MessageQueueSize;
  --g_platform.message_count;
  // NOTE: a close request leaves the window open and only queues the event; a later poll returns
  // it.
  if (code == MemoryCloseRequestMessage) g_platform.close_queued = true;
  return code;
}

}  // namespace

void ResetMemoryPlatform(MemoryStartup startup, std::size_t record_capacity) {
  g_platform.record.clear();
  // Room is reserved up front, so a span from MemoryCallRecord stays valid until the next reset,
  // though it does not grow with later calls.
  g_platform.record.reserve(record_capacity);
  g_platform.record_capacity = record_capacity;
  g_platform.startup = startup;
  g_platform.window = {};
  g_platform.screen_open = false;
  ClearOutput(g_platform.back_buffer);
  g_platform.drawing = {};
  // The old codes stay in the array, but with a count of 0 nothing reads them.
  g_platform.message_head = g_platform.message_count = 0;
  g_platform.close_queued = false;
  g_platform.observer = nullptr;
  g_platform.observer_context = nullptr;
  g_platform.present_count = 0;
  ClearPlatformFailure();
}

std::span<const PlatformCall> MemoryCallRecord() { return g_platform.record; }

bool PostMemoryMessage(int code) {
  // Both close codes are refused, so a close can only enter through PostMemoryCloseRequest.
  if (code == WindowCloseEvent || code == MemoryCloseRequestMessage) return false;
  return PostMessage(code);
}

// Waits its turn behind earlier messages. After posting 5 and then a close request, polls return
// 5, MemoryCloseRequestMessage, WindowCloseEvent and then 0.
bool PostMemoryCloseRequest() { return PostMessage(MemoryCloseRequestMessage); }

void SetMemoryPresentObserver(PresentObserver observer, void* context) {
  g_platform.observer = observer;
  g_platform.observer_context = context;
}

// These queries are not recorded, so a test can look at the state without changing the call
// record.
bool MemoryWindowOpen() { return g_platform.window.open; }
std::string MemoryWindowTitle() { return g_platform.window.title; }
bool MemoryScreenOpen() { return g_platform.screen_open; }
long MemoryPresentCount() { return g_platform.present_count; }

void StartPlatform() { Record(PlatformOp::StartPlatform); }

int InitScreenSystem() {
  const int result = ScriptedResult(g_platform.startup.init_screen_system, "scripted failure");
  return Record(PlatformOp::InitScreenSystem, {}, 0, result);
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  int result = ScriptedResult(g_platform.startup.open_main_window, "scripted failure");
  // Checked only if the script allows success, so a scripted failure keeps its own reason.
  if (result != 0 && number != MainWindowNumber)
    result = ScriptedResult(0, "no such window number");
  // The title is copied and must not be null. A failed call leaves the window as it was.
  if (result != 0) g_platform.window = {true, title};
  return Record(PlatformOp::OpenMainWindow, {number, x, y, inner_width, inner_height, style}, 0,
                result);
}

NativeWindowHandle MainWindowHandle(int number) {
  const bool ours = number == MainWindowNumber && g_platform.window.open;
  Record(PlatformOp::MainWindowHandle, {number}, 0, ours);
  return ours ? &g_platform.window : nullptr;
}

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  int result = ScriptedResult(g_platform.startup.open_screen_in_window, "scripted failure");
  // The handle must be the one MainWindowHandle gives out, and the window must still be open.
  if (result != 0 && (window != &g_platform.window || !g_platform.window.open)) {
    result = ScriptedResult(0, "not the main window");
  }
  // The position, size and other options go only into the record; opening an already open screen
  // just clears the back buffer again.
  if (result != 0) {
    g_platform.screen_open = true;
    ClearOutput(g_platform.back_buffer);
  }
  return Record(PlatformOp::OpenScreenInWindow,
                {x, y, width, height, auto_stretch, right_offset, bottom_offset, retrace_sync}, 0,
                result);
}

DrawingOutput* ScreenBackBuffer() {
  Record(PlatformOp::ScreenBackBuffer, {}, 0, g_platform.screen_open);
  return g_platform.screen_open ? &g_platform.back_buffer : nullptr;
}

int BeginDrawing(DrawingOutput* output) {
  // OpenDrawing runs first, as an argument, so the record holds its actual result.
  return Record(PlatformOp::BeginDrawing, {}, 0, OpenDrawing(g_platform.drawing, output));
}

void PlotPixel(int x, int y, Colour colour) {
  // Recorded with the coordinates as passed, before DrawPixel deals with them.
  Record(PlatformOp::PlotPixel, {x, y}, colour);
  DrawPixel(g_platform.drawing, x, y, colour);
}

void FillRectangle(int x, int y, int width, int height, Colour colour) {
  Record(PlatformOp::FillRectangle, {x, y, width, height}, colour);
  DrawRectangle(g_platform.drawing, x, y, width, height, colour);
}

void EndDrawing() {
  Record(PlatformOp::EndDrawing);
  CloseDrawing(g_platform.drawing);
}

int PresentScreen() {
  // Fails while a drawing is still open, so EndDrawing must come first; a failed present is
  // recorded but neither counted nor shown to the observer.
  const int result = g_platform.screen_open && g_platform.drawing.open == nullptr;
  if (result != 0) {
    // Counted before the observer runs, so inside the first call MemoryPresentCount is already 1.
    // The present itself is recorded afterwards, behind any calls the observer makes.
    ++g_platform.present_count;
    if (g_platform.observer)
      g_platform.observer(g_platform.back_buffer, g_platform.observer_context);
  }
  return Record(PlatformOp::PresentScreen, {}, 0, result);
}

int PollWindowEvent() {
  int code = 0;
  // A close that has been handled goes ahead of messages still in the ring; each poll takes one or
  // the other, never both.
  if (g_platform.close_queued) {
    g_platform.close_queued = false;
    code = WindowCloseEvent;
  } else {
    code = HandleNextMessage();
  }
  return Record(PlatformOp::PollWindowEvent, {}, 0, code);
}

// Messages, record, title, observer and present count outlast the release; only a reset clears
// them.
void ReleasePlatform() {
  Record(PlatformOp::ReleasePlatform);
  CloseDrawing(g_platform.drawing);
  g_platform.screen_open = false;
  g_platform.window.open = false;
}

// The shell runs the frame loop itself here.
bool PlatformRunsFrames(int (*)(), int (*)()) { return false; }
