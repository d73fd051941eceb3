/* The yardstick for start-up: the plainest SDL window-surface program, a 640 x 480 window
   with a green square on black, drawn once and again on every window event, kept until closed.
   Built by bench/first_frame.sh. */
#include <SDL.h>

static int Draw(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == NULL) return 0;
  SDL_Rect square = {300, 220, 40, 40};
  SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_FillRect(surface, &square, SDL_MapRGB(surface->format, 0, 255, 0));
  return SDL_UpdateWindowSurface(window) == 0;
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  /* X's shared-memory framebuffer, not a GL texture: SDL's default would load a GL driver. */
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("Minimal", 0, 0, 640, 480, 0);
  if (window == NULL || !Draw(window)) return 1;
  for (SDL_Event event;;) {
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) {
        SDL_Quit();
        return 0;
      }
      /* Drawn before the window manager mapped or moved the window, the square may be lost. */
      if (event.type == SDL_WINDOWEVENT) Draw(window);
    }
    SDL_Delay(16);
  }
}
