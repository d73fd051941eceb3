// The refresh rate of the monitor the window is on, read from X's RandR extension, which SDL
// only offers rounded to whole hertz and for the fullscreen mode it would choose. Used by
// platform_sdl.cpp only; on other video drivers it reports nothing.
#pragma once

union SDL_Event;
struct SDL_Window;

// The exact refresh rate, in Hz, of the monitor holding most of the window: its mode's pixel
// clock over its totals. 0 where the display reports none (Xvfb) or is not an X display.
double MonitorRefreshHz(SDL_Window* window);

// Asks X to report mode and monitor changes, on a connection of our own.
void WatchMonitorChanges(SDL_Window* window);

// Whether X reported a mode or monitor change since the last call; never waits.
bool MonitorsChanged();

// Closes the connection WatchMonitorChanges opened; does nothing where there is none.
void StopWatchingMonitorChanges();

// Whether the event means the window moved to another display. Cheap: called for every event
// SDL posts.
bool IsMonitorChange(const SDL_Event& event);
