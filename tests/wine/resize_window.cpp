// Another program's SetWindowPos, for the Windows end-to-end tests: resizes the top-level window
// titled TITLE to an outer size of WIDTH x HEIGHT. Usage: resize_window TITLE WIDTH HEIGHT
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: resize_window TITLE WIDTH HEIGHT\n");
    return 2;
  }
  const HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) {
    std::fprintf(stderr, "resize_window: no window titled %s\n", argv[1]);
    return 1;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (!SetWindowPos(window, nullptr, 0, 0, width, height,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    std::fprintf(stderr, "resize_window: SetWindowPos failed (%lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
