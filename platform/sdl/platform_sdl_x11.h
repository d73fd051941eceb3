// X11 details of the SDL backend, used by platform_sdl.cpp only. They do nothing on other
// video drivers.
#pragma once

struct SDL_Window;

// Asks the window manager for a title bar, system menu and close box, and no minimise or
// maximise box. Call before the window is shown; window managers may or may not honour it.
void AskForCloseBoxOnly(SDL_Window* window);

// Whether a window manager runs that will frame the window; true where that cannot be told.
bool WindowManagerFramesWindows(SDL_Window* window);
