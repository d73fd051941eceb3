// The worker pool behind zirkulon-capture's PNG files: a ring of screen slots, filled in frame
// order by the capture, encoded by whichever worker is free, and emptied in frame order again.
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
  std::vector<Pixel> screen;
  FileBytes png;
  std::string error;
};

// Two slots per worker: one being encoded while the next waits, so no worker idles.
constexpr int SlotsPerWorker = 2;

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<Slot> g_slots;
std::vector<std::thread> g_workers;
std::size_t g_next_in = 0, g_next_out = 0, g_next_encode = 0;
bool g_stopping = false;

void EncodeSlots() {
  std::unique_lock lock(g_lock);
  for (;;) {
    g_changed.wait(lock, [] {
      return g_stopping || g_slots[g_next_encode % g_slots.size()].state == SlotState::Waiting;
    });
    if (g_stopping) return;
    Slot& slot = g_slots[g_next_encode++ % g_slots.size()];
    slot.state = SlotState::Encoding;
    lock.unlock();
    slot.error = EncodePng(slot.screen, slot.png);
    lock.lock();
    slot.state = SlotState::Done;
    g_changed.notify_all();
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

void HandOverFrame(int frame, std::span<const Pixel> screen) {
  Slot& slot = g_slots[g_next_in % g_slots.size()];
  std::copy(screen.begin(), screen.end(), slot.screen.begin());
  slot.frame = frame;
  std::lock_guard lock(g_lock);
  slot.state = SlotState::Waiting;
  ++g_next_in;
  g_changed.notify_all();
}

bool TakeOldestFrame(EncodedFrame& encoded) {
  std::unique_lock lock(g_lock);
  if (g_next_in == g_next_out) return false;
  Slot& slot = g_slots[g_next_out % g_slots.size()];
  g_changed.wait(lock, [&slot] { return slot.state == SlotState::Done; });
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
    g_changed.wait(lock, [] {
      for (const Slot& slot : g_slots) {
        if (slot.state == SlotState::Waiting || slot.state == SlotState::Encoding) return false;
      }
      return true;
    });
    g_stopping = true;
    g_changed.notify_all();
  }
  for (std::thread& worker : g_workers) worker.join();
  g_workers.clear();
}
