// Tells the exit code Windows gives the program whose window is titled TITLE, for the Windows
// end-to-end tests: on stderr "watching" once it holds the process, then "exit code N" once the
// program has ended.
// Usage: exit_code TITLE
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: exit_code TITLE\n");
    return 2;
  }
  const HWND window = FindWindowA(nullptr, argv[1]);
  DWORD id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &id);
  const HANDLE process =
      id != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id) : nullptr;
  if (process == nullptr) {
    std::fprintf(stderr, "exit_code: no program with a window titled %s\n", argv[1]);
    return 1;
  }
  std::fprintf(stderr, "watching\n");
  DWORD code = 0;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &code)) {
    std::fprintf(stderr, "exit_code: cannot wait for the program (%lu)\n", GetLastError());
    return 1;
  }
  std::fprintf(stderr, "exit code %lu\n", code);
  return 0;
}
