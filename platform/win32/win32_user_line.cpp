// The user's lines on Windows: on standard error where the program has one; where it has none
// (started from Explorer), kept and shown in a message box titled with its name, once the
// window is gone.
#include <cstdio>
#include <cstring>

#include "platform/win32/win32_backend.h"

namespace {

// The lines said without a standard error, one under another, until they are shown.
char g_kept_lines[1024] = "";

bool HasStandardError() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The program's name as the user started it: its file name without ".exe".
void ProgramName(char* name, DWORD capacity) {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* base = path;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') base = path + i + 1;
  }
  std::snprintf(name, capacity, "%s", base);
  char* extension = std::strrchr(name, '.');
  if (extension != nullptr && _stricmp(extension, ".exe") == 0) *extension = '\0';
}

}  // namespace

// NOTE: a program started from Explorer has no standard error, and the C runtime's stderr
// cannot be pointed anywhere then. The box waits for the teardown (ShowKeptLines), so that it
// stands alone, the demo's window already gone.
void ShowUserLine(const char* line) {
  if (HasStandardError()) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);  // at once: the tests read the lines while the program runs
    return;
  }
  const std::size_t kept = std::strlen(g_kept_lines);
  std::snprintf(g_kept_lines + kept, sizeof g_kept_lines - kept, kept ? "\n%s" : "%s", line);
}

void ShowKeptLines() {
  if (g_kept_lines[0] == '\0') return;
  char name[MAX_PATH] = "";
  ProgramName(name, sizeof name);
  MessageBoxA(nullptr, g_kept_lines, name, MB_OK | MB_ICONERROR);
  g_kept_lines[0] = '\0';
}
