// The controls only the tests' build of the Win32 backend reads (ZIRKULON_TEST_CONTROLS): a
// device lost at a given present, a reset that fails, the present cost found, what to report.
#include <cstdlib>

#include "platform/win32/win32_backend.h"

namespace {

bool IsSet(const char* name) {
  char value[32] = "";
  return GetEnvironmentVariableA(name, value, sizeof value) > 0;
}

// The whole number `name` is set to; `otherwise` where it is not set.
long NumberIn(const char* name, long otherwise) {
  char value[32] = "";
  if (GetEnvironmentVariableA(name, value, sizeof value) == 0) return otherwise;
  return std::strtol(value, nullptr, 10);
}

}  // namespace

TestControls ReadTestControls() {
  TestControls controls;
  controls.lose_device_at_present = NumberIn("ZIRKULON_WIN32_LOSE_DEVICE_AT", 0);
  controls.reset_fails = IsSet("ZIRKULON_WIN32_RESET_FAILS");
  controls.report_path = IsSet("ZIRKULON_WIN32_REPORT_PATH");
  controls.report_rate = IsSet("ZIRKULON_WIN32_REPORT_RATE");
  controls.present_cost_tenths =
      static_cast<int>(NumberIn("ZIRKULON_WIN32_PRESENT_COST", controls.present_cost_tenths));
  return controls;
}
