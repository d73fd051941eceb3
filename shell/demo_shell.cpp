// The main routine both demos share. Start-up opens the window and the screen, the frame loop
// draws, presents, advances and polls once per display refresh, teardown releases everything.
#include "shell/demo_shell.h"

namespace {

// Built once per run, after the window is showing; read-only afterwards.
SineTable g_sine_table;
// The running program; its name heads each of its lines.
const DemoProgram* g_program = nullptr;
// What could not be done, once something could not; null while all is well.
const char* g_failure = nullptr;

// Copies `text` to `end`, stopping short of `limit`; returns the new end.
char* Append(char* end, const char* limit, const char* text) {
  while (*text != '\0' && end < limit) *end++ = *text++;
  return end;
}

// Every line the user sees: "NAME: what[: reason]", cut short where it would not fit.
// NOTE: put together by hand, as printf's code would be a third of the web build's module.
void Say(const char* what, const char* reason) {
  char line[512];
  const char* limit = line + sizeof line - 1;
  char* end = Append(Append(Append(line, limit, g_program->name), limit, ": "), limit, what);
  if (reason[0] != '\0') end = Append(Append(end, limit, ": "), limit, reason);
  *end = '\0';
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

// Start-up: true when the window and the screen are open and the first frame can be drawn.
bool StartDemo(const DemoProgram& program) {
  g_program = &program;
  SetPlatformNoteHandler(SayPlatformNote);
  StartPlatform();
  g_failure = OpenWindowAndScreen(program.window_title);
  if (g_failure != nullptr) return false;
  g_sine_table = BuildSineTable();
  program.composer.initialise();
  return true;
}

int RunProgramFramePass() { return RunFramePass(g_program->composer, g_sine_table); }

// Teardown, the same after a close and after a failed start-up: the failure's line, if any, then
// the release. Returns the program's exit status.
int FinishDemo() {
  // NOTE: a close with a reason is the display gone from under the loop, not the user's.
  if (g_failure == nullptr && PlatformFailureReason()[0] != '\0') g_failure = "lost the display";
  if (g_failure != nullptr) Say(g_failure, PlatformFailureReason());
  ReleasePlatform();
  SetPlatformNoteHandler(nullptr);
  return g_failure == nullptr ? 0 : 1;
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
  if (!StartDemo(program)) return FinishDemo();
  // NOTE: where the platform runs the frames (a browser page), this call does not return. The
  // loop has no clock of its own; the retrace wait in PresentScreen paces it.
  if (!PlatformRunsFrames(RunProgramFramePass, FinishDemo)) {
    while (RunProgramFramePass() != WindowCloseEvent) {
    }
  }
  return FinishDemo();
}
