// X11 details of the SDL display path, used by platform_sdl.cpp only. They do nothing on other
// video drivers.
#pragma once

struct SDL_Window;
struct SDL_SysWMmsg;

// Asks the window manager for a title bar, system menu and close box, and no minimise or
// maximise box. Call before the window is shown; window managers may or may not honour it.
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

// After the window is shown: asks the window manager once for the frame's outer top-left
// corner at (x, y), without waiting. Its answer arrives later, through FollowPlacement.
void PlaceOuterCorner(SDL_Window* window, int x, int y);

// Whether someone other than this window took the input focus since PrepareToShow.
bool FocusMovedElsewhere(SDL_Window* window);

// Whether an X event is the window manager's answer to PlaceOuterCorner (an event filter may
// drop every other).
bool IsPlacementAnswer(const SDL_SysWMmsg* message);

// Checks where the frame's corner ended up and corrects it once, for window managers that
// take a move request as the place of the client area rather than of the frame.
void FollowPlacement(const SDL_SysWMmsg* message);
