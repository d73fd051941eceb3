// SIGINT and SIGTERM on the Linux display paths: each queues the close, as the close box does.
// A signal that was ignored when the program started stays ignored, as shells expect of a job.
#pragma once

// Catches both, remembering what was there; a second call before the restore changes nothing.
void CatchStopSignals();
// Puts back what CatchStopSignals found.
void RestoreStopSignals();
