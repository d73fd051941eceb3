// The platform operations the demos call: window, screen with one back buffer, drawing,
// retrace-synchronised presenting, a non-waiting event poll and who runs the frame loop. Each
// backend under platform/ defines all of them; which one a program gets is decided when linked.
#pragma once

#include <cstdint>

// A 24-bit colour with red in the low byte: 0x00BBGGRR.
using Colour = std::uint32_t;
// The figure's dots.
inline constexpr Colour DotColour = 0x00FF00;
// Black: clears the screen and erases old figures.
inline constexpr Colour EraseColour = 0x000000;

// The screen area and its back buffer, in pixels.
inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;

// The code PollWindowEvent returns once the user has asked to close the main window.
inline constexpr int WindowCloseEvent = 13116;

// The main window's number; the demos open no other.
inline constexpr int MainWindowNumber = 0;
// Window style bits: a title bar, and a system menu with its close box. No sizing border,
// no minimise or maximise box.
inline constexpr int WindowStyleTitleBar = 1 << 0;
inline constexpr int WindowStyleSystemMenu = 1 << 1;

// The back buffer as a drawing target; each backend says what is inside.
struct DrawingOutput;
// The window system's own handle of a window.
using NativeWindowHandle = void*;

// Sets up the platform's own services; called first, reports nothing.
void StartPlatform();
// Prepares the screen machinery; non-zero on success. Shows nothing.
int InitScreenSystem();
// Creates, shows and activates the window with that client area and outer top-left corner at
// (x, y); non-zero on success. On failure it undoes its own work.
int OpenMainWindow(int number, int x, int y, int inner_width, int inner_height, const char* title,
                   int style);
// The handle of the window opened under `number`, or null.
NativeWindowHandle MainWindowHandle(int number);
// Creates the screen area in the window's client area with one back buffer, cleared to black
// here and never again by the platform; non-zero on success.
int OpenScreenInWindow(NativeWindowHandle window, int x, int y, int width, int height,
                       bool auto_stretch, int right_offset, int bottom_offset, bool retrace_sync);
// The back buffer, origin top-left, or null while no screen is open. Changes no pixel.
DrawingOutput* ScreenBackBuffer();
// Opens drawing on `output`; non-zero on success. A failure leaves no drawing open.
int BeginDrawing(DrawingOutput* output);
// Sets one pixel of the open output, replacing it; points outside the output are dropped.
void PlotPixel(int x, int y, Colour colour);
// Fills columns x..x+width-1 and rows y..y+height-1 of the open output, clipped to it.
void FillRectangle(int x, int y, int width, int height, Colour colour);
// Commits what was drawn and closes drawing; does nothing when no drawing is open.
void EndDrawing();
// Waits for the next vertical retrace, then shows the back buffer pixel for pixel (where the
// platform runs the frames, each pass starts at a retrace, so it shows at once). Leaves the
// back buffer as it is. Non-zero on success.
int PresentScreen();
// Never waits. The oldest queued event if any; else handles at most one pending message and
// returns its code (never WindowCloseEvent); 0 when nothing was pending. A lost connection to
// the display queues WindowCloseEvent too, with PlatformFailureReason saying why.
int PollWindowEvent();
// False on the platforms where the caller runs the frame loop itself. Where the platform runs
// it (a browser, which calls the page at each animation frame), it never returns: the program's
// stack ends there, and from then on the platform calls `pass` once per display refresh until
// that returns WindowCloseEvent, then ends the program with the status `finish` returns.
bool PlatformRunsFrames(int (*pass)(), int (*finish)());
// Closes the screen, then destroys the window, then frees the rest of the platform.
void ReleasePlatform();
// Why the last start-up call that returned 0 failed, or why the display was lost, in a few
// words; "" when neither happened.
const char* PlatformFailureReason();

// What the shell is given of the platform's remarks (an X request that failed and was ignored,
// which present path shows the screen), a few words each; it forms the user's line from each.
using PlatformNoteHandler = void (*)(const char* remark);
// Sets where remarks go from now on; null drops them, as before the first call.
void SetPlatformNoteHandler(PlatformNoteHandler handler);
// Shows the user one line the shell formed: on standard error, and where the program has none,
// the platform's own way (a message box, the page).
void ShowUserLine(const char* line);
