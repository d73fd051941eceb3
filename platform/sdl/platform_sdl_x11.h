// X11 details of the SDL display path, used by platform_sdl.cpp only. They do nothing on other
// video drivers.
#pragma once

struct SDL_Window;
struct SDL_SysWMmsg;
struct _XDisplay;

// Before SDL_Init, which chains its own X error handler to ours: a failed X request, ours or
// SDL's, on any connection, is reported once on stderr and the program carries on; losing the X
// server ends the program with one line ("NAME: lost the display: ...") and status 1.
void KeepRunningOnXErrors();
// After SDL_Quit: puts back the handlers KeepRunningOnXErrors replaced.
void RestoreXErrorHandlers();
// Starts noting failed requests on `display` instead of reporting them; returns the mark to
// hand to XRequestsFailed. One trap at a time.
unsigned long TrapXErrors(_XDisplay* display);
// Ends the trap: waits until the server has answered everything sent (XSync), and says whether
// any request sent since the mark failed.
bool XRequestsFailed(_XDisplay* display, unsigned long mark);

// Asks the window manager for a title bar, system menu and close box, and no minimise or
// maximise box. Call just before MapUntilViewable, which sends it; window managers may or may
// not honour it.
void AskForCloseBoxOnly(SDL_Window* window);

// Whether a window manager runs that will frame the window; true where that cannot be told.
bool WindowManagerFramesWindows(SDL_Window* window);

// Before SDL_Init: makes SDL open the X screen DISPLAY names (":0.1"), not always screen 0.
void UseTheScreenDisplayNames();

// After SDL_Init on X11: has SDL make its window with a TrueColor visual of the screen's depth,
// whose pixels show exactly the colours stored (SDL would pick a DirectColor one).
void ChooseExactColourVisual();

// Before the window is shown: notes who has the input focus, and gives the window a black
// background, so that whatever the screen does not cover is black from the start.
void PrepareToShow(SDL_Window* window);

// On X11: maps the window and waits, at most a second, until it is viewable (a window manager
// has framed and mapped it); whether it is. True on other drivers, where it does nothing.
bool MapUntilViewable(SDL_Window* window);

// After the window is mapped: asks the window manager once for the frame's outer top-left
// corner at (x, y), without waiting. Its answer arrives later, through FollowPlacement.
void PlaceOuterCorner(SDL_Window* window, int x, int y);

// Whether the window manager's first answer to PlaceOuterCorner is still to come: until then
// it may not yet have acted on input it got while the window came up.
bool PlacementAnswerAwaited();

// Whether someone other than this window took the input focus since PrepareToShow.
bool FocusMovedElsewhere(SDL_Window* window);

// Looks at an X event as SDL posts it: notes a focus the window lost while the answer to
// PlaceOuterCorner is awaited. True for the events FollowPlacement acts on (an event filter may
// drop every other).
bool NoteXEvent(const SDL_SysWMmsg* message);

// Checks where the frame's corner ended up and corrects it once, for window managers that
// take a move request as the place of the client area rather than of the frame. True for the
// window manager's first answer.
bool FollowPlacement(const SDL_SysWMmsg* message);
