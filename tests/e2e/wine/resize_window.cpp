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

// Takes coordinates as the desktop's device pixels, as the tests give them and as the demos,
// aware of each monitor's DPI, see them.
// NOTE: Wine 10 scales the coordinates of a program unaware of DPI: at 200 % a move to 2600, 100
// would put the window at 5200, 200.
void TakeDevicePixels() {
  using SetContextFunction = BOOL(WINAPI*)(HANDLE);
  const auto set_context = reinterpret_cast<SetContextFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set_context == nullptr || !set_context(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
}

}  // namespace

int main(int argc, char** argv) {
  TakeDevicePixels();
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
