// The main routine both demos share. Start-up opens the window and the screen, the loop draws,
// presents, advances and polls once per display refresh, teardown releases everything.
#include "shell/demo_shell.h"

#include <cstdio>

namespace {

// Built once per run, after the window is showing; read-only afterwards.
SineTable g_sine_table;
// The running program's name, which heads each of its lines.
const char* g_program_name = "";

// Every line the user sees: "NAME: what[: reason]".
void Say(const char* what, const char* reason) {
  char line[512];
  std::snprintf(line, sizeof line, reason[0] != '\0' ? "%s: %s: %s" : "%s: %s", g_program_name,
                what, reason);
  ShowUserLine(line);
}

void SayPlatformNote(const char* remark) { Say(remark, ""); }

// The window and the screen. Returns null on success, else what could not be done.
const char* OpenWindowAndScreen(const char* title) {
  if (!InitScreenSystem()) return "cannot open the display";
  if (!OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, title,
                      WindowStyleTitleBar | WindowStyleSystemMenu)) {
    return "cannot open the window";
  }
  if (!OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                          /*auto_stretch=*/false, 0, 0, /*retrace_sync=*/true)) {
    return "cannot open the screen";
  }
  return nullptr;
}

// NOTE: the loop has no clock of its own; the retrace wait in PresentScreen paces it.
void RunFrameLoop(const FrameComposer& composer) {
  while (RunFramePass(composer, g_sine_table) != WindowCloseEvent) {
  }
}

}  // namespace

int RunFramePass(const FrameComposer& composer, const SineTable& table) {
  composer.draw_frame(table);
  PresentScreen();
  composer.advance();
  return PollWindowEvent();
}

void PlotFigure(const Figure& figure, Colour colour) {
  for (const ScreenPoint& point : figure) PlotPixel(point.x, point.y, colour);
}

int RunDemo(const DemoProgram& program) {
  // Start-up
  g_program_name = program.name;
  SetPlatformNoteHandler(SayPlatformNote);
  StartPlatform();
  const char* failure = OpenWindowAndScreen(program.window_title);

  // Main loop
  if (failure == nullptr) {
    g_sine_table = BuildSineTable();
    program.composer.initialise();
    RunFrameLoop(program.composer);
    // NOTE: a close with a reason is the display gone from under the loop, not the user's.
    if (PlatformFailureReason()[0] != '\0') failure = "lost the display";
  }
  if (failure != nullptr) Say(failure, PlatformFailureReason());

  // Teardown: the same path after a close and after a failed start-up.
  ReleasePlatform();
  SetPlatformNoteHandler(nullptr);
  return failure == nullptr ? 0 : 1;
}
