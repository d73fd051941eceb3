// The close queue every backend's poll starts with: the only event ever queued is the close, so
// it is one flag, set by the close box, a lost display or a stop signal, taken once by a poll.
#pragma once

// Queues the close; safe to call from a signal handler.
void QueueWindowClose();
// True once for each close queued since the last take.
bool TakeWindowClose();
// Drops a queued close: when a backend starts or is released.
void ForgetWindowClose();
