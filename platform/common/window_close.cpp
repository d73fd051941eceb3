// The close flag: an atomic, so that a signal handler may set it between a poll's test and its
// clearing without the close being lost.
#include "platform/common/window_close.h"

#include <atomic>

namespace {

std::atomic<bool> g_close_queued{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");

}  // namespace

void QueueWindowClose() { g_close_queued.store(true); }

bool TakeWindowClose() { return g_close_queued.exchange(false); }

void ForgetWindowClose() { g_close_queued.store(false); }
