// The stop signals' handlers. NOTE: a job a shell starts in the background, or one started with
// `nohup`, has SIGINT (or SIGHUP) ignored so that the terminal's keys reach only the foreground;
// catching it anyway would let a Ctrl-C meant for the script end the demo.
#include "platform/common/stop_signals.h"

#include <signal.h>

#include "platform/common/window_close.h"

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM};
struct sigaction g_replaced[2];
bool g_caught = false;

void QueueCloseOnSignal(int) { QueueWindowClose(); }

}  // namespace

void CatchStopSignals() {
  if (g_caught) return;
  g_caught = true;
  struct sigaction action {};
  action.sa_handler = QueueCloseOnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 2; ++i) {
    sigaction(StopSignals[i], nullptr, &g_replaced[i]);
    if (g_replaced[i].sa_handler != SIG_IGN) sigaction(StopSignals[i], &action, nullptr);
  }
}

void RestoreStopSignals() {
  if (!g_caught) return;
  g_caught = false;
  for (int i = 0; i < 2; ++i) sigaction(StopSignals[i], &g_replaced[i], nullptr);
}
