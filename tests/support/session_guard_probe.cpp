// A test program for tests/support/session_guard_test.py only, never a test of the suite by
// itself: each row starts an X server, a window manager and a process outside its tree, then
// ends badly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/x11/x11_session.h"

namespace {

// Starts what a row leaves behind: Xvfb, openbox, and a process that leaves the test's tree as
// a Wine server does, which a CTest timeout therefore does not kill. Writes them down for the
// test that runs this, in ZIRKULON_PROBE_RECORD, last of all a line "up".
void StartWhatIsLeft() {
  const char* record_path = std::getenv("ZIRKULON_PROBE_RECORD");
  ASSERT_NE(record_path, nullptr) << "no ZIRKULON_PROBE_RECORD";
  XSession session;
  std::string error;
  ASSERT_TRUE(StartXSession(session, /*with_window_manager=*/true, error)) << error;
  const std::string daemon_pid = std::string(record_path) + ".daemon";
  const std::string daemon = "setsid -f sh -c 'echo $$ > \"$1\"; exec sleep 100000' sh '" +
                             daemon_pid + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(daemon.c_str()), 0);
  std::ofstream record(record_path);
  record << "display " << session.display.substr(1) << "\n"
         << "server " << session.xvfb << "\n"
         << "session " << std::getenv("ZIRKULON_SESSION") << "\n"
         << "scratch " << std::getenv("TMPDIR") << "\n";
  // NOTE: the daemon's shell writes its number once it runs.
  std::string pid;
  while (!(std::ifstream(daemon_pid) >> pid)) usleep(10000);
  record << "window_manager " << session.window_manager << "\n"
         << "daemon " << pid << "\n"
         << "up" << std::endl;
}

}  // namespace

TEST(Probe, FailsAnAssertion) {
  ASSERT_NO_FATAL_FAILURE(StartWhatIsLeft());
  FAIL() << "a deliberate failure, with the servers still running";
}

TEST(Probe, Aborts) {
  ASSERT_NO_FATAL_FAILURE(StartWhatIsLeft());
  std::abort();
}

TEST(Probe, HangsUntilCutOff) {
  ASSERT_NO_FATAL_FAILURE(StartWhatIsLeft());
  for (;;) pause();
}
