// A private Xorg on its dummy video driver, for tests and benchmarks that need desktops at
// chosen refresh rates, one or two monitors side by side; and the RandR requests they make.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/x11/x11_session.h"

// One monitor of the dummy desktop: 1280 x 1024 (or the size given) at this many millihertz (its
// first mode), with the other rates as further modes on the same monitor.
struct DummyHead {
  long millihertz;
  std::vector<long> other_millihertz = {};
  int width = 1280, height = 1024;
};

// The exact vertical refresh of a 1280 x 1024 mode the dummy desktop makes for `millihertz`, in
// Hz: its pixel clock over its totals, as the X server reports it.
double DummyModeHz(long millihertz);

// How starting Xorg went: started, not installed (no Xorg to run), or it ran and stopped.
enum class XorgStart { Started, NotInstalled, Failed };

// Starts Xorg with the dummy driver on a free display, the heads left to right, and connects;
// session.xvfb is then the Xorg process. The reason in `error` on failure (its log's errors).
XorgStart StartXorgDummy(XSession& session, const std::vector<DummyHead>& heads,
                         std::string& error);

// Sets head `head` (0-based, left to right) to the mode of `millihertz`; true once done.
bool SetDummyHeadRate(XSession& session, int head, long millihertz);
