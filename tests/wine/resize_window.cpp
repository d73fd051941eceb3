// Another program's SetWindowPos, for the Windows end-to-end tests: resizes the top-level window
// titled TITLE to an outer size of WIDTH x HEIGHT, with --client to a client area of that size,
// or with --move puts its outer corner at X, Y.
// Usage: resize_window TITLE WIDTH HEIGHT | resize_window --client TITLE WIDTH HEIGHT |
//        resize_window --move TITLE X Y
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The outer size whose client area is `width` x `height` for the window as it is now.
SIZE OuterForClient(HWND window, int width, int height) {
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  return {width + (outer.right - outer.left) - client.right,
          height + (outer.bottom - outer.top) - client.bottom};
}

}  // namespace

int main(int argc, char** argv) {
  const bool move = argc == 5 && std::strcmp(argv[1], "--move") == 0;
  const bool client = argc == 5 && std::strcmp(argv[1], "--client") == 0;
  if (argc != 4 && !move && !client) {
    std::fprintf(stderr,
                 "usage: resize_window [--client] TITLE WIDTH HEIGHT | resize_window --move TITLE "
                 "X Y\n");
    return 2;
  }
  char** const rest = argv + (argc == 5 ? 2 : 1);
  const HWND window = FindWindowA(nullptr, rest[0]);
  if (window == nullptr) {
    std::fprintf(stderr, "resize_window: no window titled %s\n", rest[0]);
    return 1;
  }
  const int first = std::atoi(rest[1]), second = std::atoi(rest[2]);
  const SIZE size = client ? OuterForClient(window, first, second) : SIZE{first, second};
  const BOOL done = move ? SetWindowPos(window, nullptr, first, second, 0, 0,
                                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
                         : SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy,
                                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!done) {
    std::fprintf(stderr, "resize_window: SetWindowPos failed (%lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
