// Reads a message box as the user does, for the Windows end-to-end tests: prints the words of
// the box titled TITLE (its text control's) on stdout, status 1 where there is no such window.
// Usage: window_text TITLE
#include <windows.h>

#include <cstdio>

namespace {

// The control a message box shows its words in, in Windows' and Wine's boxes alike.
constexpr int MessageBoxTextControl = 0xFFFF;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_text TITLE\n");
    return 2;
  }
  const HWND box = FindWindowA(nullptr, argv[1]);
  if (box == nullptr) {
    std::fprintf(stderr, "window_text: no window titled %s\n", argv[1]);
    return 1;
  }
  char text[1024] = "";
  GetDlgItemTextA(box, MessageBoxTextControl, text, sizeof text);
  std::printf("%s\n", text);
  return 0;
}
