// The tests' zirkulon-capture only: raises a signal after the last file is written, so that the
// tests can see a run interrupted at the one moment a signal from outside cannot be timed to hit.
#include <csignal>
#include <cstdlib>

#include "tools/capture_test_signal.h"

void AfterLastFileWritten() {
  if (const char* signal = std::getenv("ZIRKULON_CAPTURE_TEST_SIGNAL_AFTER_WRITING"))
    std::raise(std::atoi(signal));
}
