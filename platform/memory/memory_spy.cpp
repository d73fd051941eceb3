// The platform operations of the tests' in-memory backend: each returns its scripted start-up
// result, does its work on the state in memory_screen.cpp, and is recorded.
#include "platform/memory/memory_spy.h"

#include <initializer_list>
#include <vector>

#include "platform/common/platform_report.h"

namespace {

// Stands in for a real platform under test: each operation acts on the in-memory window and screen
// and appends a call entry with its arguments and result. A test starts with ResetMemorySpy, which
// sets the start-up results and the room for entries; until then the room is zero and nothing is
// recorded. All state is reached through Spy(), which compares reset counts first.
struct MemorySpy {
  MemoryStartup startup;
  std::vector<PlatformCall> record;
  std::size_t record_capacity = 0;
  long reset_count = 0;  // MemoryResetCount() when this was set
};

MemorySpy g_spy;

// The spy's state, forgotten when the backend was reset without it.
MemorySpy& Spy() {
  if (g_spy.reset_count != MemoryResetCount()) {
    g_spy.startup = {};
    g_spy.record.clear();
    g_spy.record_capacity = 0;
    g_spy.reset_count = MemoryResetCount();
  }
  return g_spy;
}

// Appends to the record while it has room; never allocates after the reset.
int Record(PlatformOp op, std::initializer_list<int> args = {}, Colour colour = 0, int result = 0) {
  MemorySpy& spy = Spy();
  // A full record drops further calls silently, but their results still reach the caller. Staying
  // within the reserved capacity is what keeps push_back from allocating.
  if (spy.record.size() < spy.record_capacity) {
    PlatformCall call{op};
    std::size_t i = 0;
    for (int arg : args) call.args[i++] = arg;
    call.colour = colour;
    call.result = result;
    spy.record.push_back(call);
  }
  return result;
}

int Scripted(int result) {
  if (result == 0) PlatformFail("scripted failure");
  return result;
}

}  // namespace

void ResetMemorySpy(MemoryStartup startup, std::size_t record_capacity) {
  // The platform reset comes first because it raises the reset count: set before it, the script
  // and capacity would be wiped by the next Spy().
  ResetMemoryPlatform();
  MemorySpy& spy = Spy();
  spy.record.reserve(record_capacity);
  spy.record_capacity = record_capacity;
  spy.startup = startup;
}

std::span<const PlatformCall> MemoryCallRecord() { return Spy().record; }

bool PostMemoryMessage(int code) {
  // Both codes mean a close to whoever polls, so they may come only from the close queue and
  // PostMemoryCloseRequest.
  if (code == WindowCloseEvent || code == MemoryCloseRequestMessage) return false;
  return QueueMemoryMessage(code);
}

void StartPlatform() { Record(PlatformOp::StartPlatform); }

int InitScreenSystem() {
  return Record(PlatformOp::InitScreenSystem, {}, 0, Scripted(Spy().startup.init_screen_system));
}

int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style) {
  int result = Scripted(Spy().startup.open_main_window);
  // A scripted 0 skips the real work, so no window opens; a nonzero script still yields 0 when the
  // work itself fails.
  if (result != 0 && OpenMemoryWindow(number, title) == 0) result = 0;
  return Record(PlatformOp::OpenMainWindow, {number, x, y, inner_width, inner_height, style}, 0,
                result);
}

NativeWindowHandle MainWindowHandle(int number) {
  NativeWindowHandle window = MemoryWindowHandle(number);
  Record(PlatformOp::MainWindowHandle, {number}, 0, window != nullptr);
  return window;
}

int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync) {
  int result = Scripted(Spy().startup.open_screen_in_window);
  if (result != 0 && OpenMemoryScreen(window) == 0) result = 0;
  return Record(PlatformOp::OpenScreenInWindow,
                {x, y, width, height, auto_stretch, right_offset, bottom_offset, retrace_sync}, 0,
                result);
}

DrawingOutput* ScreenBackBuffer() {
  DrawingOutput* output = MemoryBackBuffer();
  Record(PlatformOp::ScreenBackBuffer, {}, 0, output != nullptr);
  return output;
}

int BeginDrawing(DrawingOutput* output) {
  return Record(PlatformOp::BeginDrawing, {}, 0, OpenDrawing(MemoryDrawing(), output));
}

void PlotPixel(int x, int y, Colour colour) {
  // Recorded as asked, before clipping, so dots off the screen or with no drawing open appear too.
  Record(PlatformOp::PlotPixel, {x, y}, colour);
  DrawPixel(MemoryDrawing(), x, y, colour);
}

void FillRectangle(int x, int y, int width, int height, Colour colour) {
  Record(PlatformOp::FillRectangle, {x, y, width, height}, colour);
  DrawRectangle(MemoryDrawing(), x, y, width, height, colour);
}

void EndDrawing() {
  Record(PlatformOp::EndDrawing);
  CloseDrawing(MemoryDrawing());
}

// The present observer runs before this call is recorded, so it sees the record without the
// present under way.
int PresentScreen() { return Record(PlatformOp::PresentScreen, {}, 0, PresentMemoryScreen()); }

// A close request takes two polls: the first records 16, the next WindowCloseEvent.
int PollWindowEvent() { return Record(PlatformOp::PollWindowEvent, {}, 0, PollMemoryWindow()); }

void ReleasePlatform() {
  // Releasing leaves the reset count alone, so the record can still be read afterwards.
  Record(PlatformOp::ReleasePlatform);
  ReleaseMemoryPlatform();
}
