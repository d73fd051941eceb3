// The failure reason and the note handler every backend reports through: one buffer each, so
// that a reason survives the teardown that follows it and a remark costs no allocation.
#include "platform/common/platform_report.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

char g_failure_reason[256] = "";
PlatformNoteHandler g_note_handler = nullptr;

}  // namespace

int PlatformFail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_failure_reason, sizeof g_failure_reason, format, arguments);
  va_end(arguments);
  return 0;
}

int PlatformFailWith(const char* reason) {
  std::size_t length = 0;
  while (reason[length] != '\0' && length + 1 < sizeof g_failure_reason) {
    g_failure_reason[length] = reason[length];
    ++length;
  }
  g_failure_reason[length] = '\0';
  return 0;
}

void ClearPlatformFailure() { g_failure_reason[0] = '\0'; }

const char* PlatformFailureReason() { return g_failure_reason; }

void SetPlatformNoteHandler(PlatformNoteHandler handler) { g_note_handler = handler; }

void PlatformNote(const char* format, ...) {
  if (g_note_handler == nullptr) return;
  char remark[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(remark, sizeof remark, format, arguments);
  va_end(arguments);
  g_note_handler(remark);
}
