// What the demos must show, computed the independent way: each dot's position straight from
// its frame and dot number, and whole screens built from those dots.
#pragma once

#include <vector>

#include "core/dot_figure.h"
#include "platform/common/screen_buffer.h"

inline int Wrap(int phase) { return ((phase % DotCount) + DotCount) % DotCount; }

inline int Entry(const SineTable& table, int phase) {
  return table[static_cast<std::uint8_t>(Wrap(phase))];
}

// Dot k of the plain demo's frame n: x from (k - n, 2k), y from (k + n, 3k).
inline Figure PlainFigure(const SineTable& t, int n) {
  Figure figure;
  for (int k = 0; k < DotCount; ++k) {
    figure[k] = {FigureCentre + Entry(t, k - n) + Entry(t, 2 * k),
                 FigureCentre + Entry(t, k + n) + Entry(t, 3 * k)};
  }
  return figure;
}

// Dot k of the trail demo's figure n: x from cosines of (n + k, 3k), y from (k - n, 2k).
inline Figure TrailFigure(const SineTable& t, int n) {
  Figure figure;
  for (int k = 0; k < DotCount; ++k) {
    figure[k] = {FigureCentre + Entry(t, n + k + 64) + Entry(t, 3 * k + 64),
                 FigureCentre + Entry(t, k - n) + Entry(t, 2 * k)};
  }
  return figure;
}

using Screen = std::vector<Pixel>;

inline Screen BlackScreen() { return Screen(ScreenPixelCount, PixelFromColour(EraseColour)); }

inline void Paint(Screen& screen, const Figure& figure, Colour colour) {
  for (const ScreenPoint& p : figure) screen[p.y * ScreenWidth + p.x] = PixelFromColour(colour);
}

inline int CountPixels(const Screen& screen, Colour colour) {
  int count = 0;
  for (Pixel p : screen) count += p == PixelFromColour(colour);
  return count;
}

// The trail demo's screen after each frame, kept the slow, obvious way: paint figure n green,
// then figure n - 7 black, on a screen that is never cleared.
struct TrailModel {
  const SineTable& table;
  Screen screen = BlackScreen();
  int next_frame = 0;

  const Screen& Step() {
    Paint(screen, TrailFigure(table, next_frame), DotColour);
    Paint(screen, TrailFigure(table, next_frame - 7), EraseColour);
    ++next_frame;
    return screen;
  }
};
