// The worker pool behind zirkulon-capture's PNG files: a ring of screen slots, filled in frame
// order by the capture, encoded by whichever worker is free, and emptied in frame order again.
// A handover copies only the box of the screen unlike its fill: the encoder takes the rest as
// the fill.
#include "tools/frame_encoders.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum class SlotState { Free, Waiting, Encoding, Done };

struct Slot {
  SlotState state = SlotState::Free;
  int frame = 0;
  // The screen as a DrawingOutput keeps it: every pixel outside `unlike_fill` is `fill`. Only
  // that box of `screen` is copied and read; the rest holds what earlier screens left there.
  std::vector<Pixel> screen;
  Pixel fill = 0;
  PixelBox unlike_fill;
  FileBytes png;
  std::string error;
};

// Two slots per worker: one being encoded while the next waits, so no worker idles.
constexpr int SlotsPerWorker = 2;

std::mutex g_lock;
// NOTE: workers and the capture wait apart, so that a handover wakes one worker and a finished
// encoding wakes only the capture, and only when it waits for that slot.
std::condition_variable g_work_waiting, g_frame_done;
bool g_capture_waits = false;
std::vector<Slot> g_slots;
std::vector<std::thread> g_workers;
std::size_t g_next_in = 0, g_next_out = 0, g_next_encode = 0;
bool g_stopping = false;

void EncodeSlots() {
  PngWorkspace* workspace = NewPngWorkspace();
  std::unique_lock lock(g_lock);
  for (;;) {
    g_work_waiting.wait(lock, [] {
      return g_stopping || g_slots[g_next_encode % g_slots.size()].state == SlotState::Waiting;
    });
    if (g_stopping) break;
    Slot& slot = g_slots[g_next_encode++ % g_slots.size()];
    slot.state = SlotState::Encoding;
    lock.unlock();
    const FilledPicture picture{slot.screen, ScreenWidth, ScreenHeight, slot.fill,
                                slot.unlike_fill};
    slot.error = EncodePng(picture, *workspace, slot.png);
    lock.lock();
    slot.state = SlotState::Done;
    if (g_capture_waits) g_frame_done.notify_one();
  }
  lock.unlock();
  FreePngWorkspace(workspace);
}

// Copies the rows of `box` from the screen onto the slot's copy.
void CopyBox(const DrawingOutput& shown, const PixelBox& box, Slot& slot) {
  for (int y = box.top; y < box.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * ScreenWidth;
    std::copy(shown.pixels.begin() + row + box.left, shown.pixels.begin() + row + box.right,
              slot.screen.begin() + row + box.left);
  }
}

}  // namespace

void StartFrameEncoders(int workers) {
  workers = std::max(workers, 1);
  g_slots.assign(workers * SlotsPerWorker, Slot{});
  for (Slot& slot : g_slots) slot.screen.resize(ScreenPixelCount);
  g_next_in = g_next_out = g_next_encode = 0;
  g_stopping = false;
#ifdef _WIN32
  // Windows runs signal handlers on a thread of its own: there is nothing to keep from workers.
  for (int i = 0; i < workers; ++i) g_workers.emplace_back(EncodeSlots);
#else
  // NOTE: signals stay with the main thread, whose handler the capture's loop watches.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (int i = 0; i < workers; ++i) g_workers.emplace_back(EncodeSlots);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
}

bool FrameEncodersFull() {
  std::lock_guard lock(g_lock);
  return g_next_in - g_next_out == g_slots.size();
}

void HandOverFrame(int frame, const DrawingOutput& shown) {
  Slot& slot = g_slots[g_next_in % g_slots.size()];
  CopyBox(shown, shown.unlike_fill, slot);
  slot.fill = shown.fill;
  slot.unlike_fill = shown.unlike_fill;
  slot.frame = frame;
  std::lock_guard lock(g_lock);
  slot.state = SlotState::Waiting;
  ++g_next_in;
  g_work_waiting.notify_one();
}

bool TakeOldestFrame(EncodedFrame& encoded) {
  std::unique_lock lock(g_lock);
  if (g_next_in == g_next_out) return false;
  Slot& slot = g_slots[g_next_out % g_slots.size()];
  g_capture_waits = true;
  g_frame_done.wait(lock, [&slot] { return slot.state == SlotState::Done; });
  g_capture_waits = false;
  encoded = {slot.frame, &slot.png, slot.error};
  return true;
}

void ReleaseOldestFrame() {
  std::lock_guard lock(g_lock);
  g_slots[g_next_out++ % g_slots.size()].state = SlotState::Free;
}

void StopFrameEncoders() {
  {
    std::unique_lock lock(g_lock);
    g_capture_waits = true;
    g_frame_done.wait(lock, [] {
      for (const Slot& slot : g_slots) {
        if (slot.state == SlotState::Waiting || slot.state == SlotState::Encoding) return false;
      }
      return true;
    });
    g_capture_waits = false;
    g_stopping = true;
    g_work_waiting.notify_all();
  }
  for (std::thread& worker : g_workers) worker.join();
  g_workers.clear();
}
