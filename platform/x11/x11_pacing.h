// Pacing of the X11 path's presents, as plain arithmetic on mode timings: a mode's refresh rate,
// exact as a rational, for our own retrace clock.
#pragma once

#include "platform/common/retrace_clock.h"

// The timings of a display mode, as X's RandR reports them.
struct ModeTimings {
  unsigned long pixel_clock_hz;
  unsigned int horizontal_total, vertical_total;  // in pixels and lines, blanking included
  bool double_scan, interlaced;
};

// The mode's refresh rate, exact to the timings: the pixel clock over the pixels of a frame.
// Numerator 0 where they are missing (Xvfb's modes), which the clock takes as 60 Hz.
RetraceRate ModeRefreshRate(const ModeTimings& mode);
