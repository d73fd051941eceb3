// The per-program frame routine the shell drives, and the description of one demo program.
// Each demo fills a FrameComposer with three plain functions.
#pragma once

#include "core/dot_figure.h"
#include "shell/platform.h"

// Called by the shell: initialise once after the table is built, then per frame draw and advance.
struct FrameComposer {
  // Sets the starting phases to their first-frame values.
  void (*initialise)();
  // Takes the back buffer, opens drawing, draws this frame's figure(s), closes drawing.
  void (*draw_frame)(const SineTable& table);
  // Moves the starting phases on by one frame.
  void (*advance)();
};

// What tells one demo from the other.
struct DemoProgram {
  const char* name;          // the executable's name, used in messages
  const char* window_title;  // shown in the title bar
  FrameComposer composer;
};

// Plots the figure's points in walk order on the open drawing output; later points win.
void PlotFigure(const Figure& figure, Colour colour);
