// The main routine both demos share: start-up, the frame loop, teardown.
#pragma once

#include "shell/frame_composer.h"

// Runs `program` until its window is closed. Returns the process's exit status: 0 after a
// close, 1 after a start-up failure, which is also reported in one line on stderr. Where the
// platform runs the frames itself (PlatformRunsFrames: a browser page), it returns only after a
// failed start-up; otherwise the platform ends the program with that status after the close.
int RunDemo(const DemoProgram& program);

// One pass of the frame loop: draw, present, advance, then poll once. Returns the polled code.
int RunFramePass(const FrameComposer& composer, const SineTable& table);
