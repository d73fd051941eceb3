// The two demo programs: their names, window titles and frame composers.
#pragma once

#include "shell/frame_composer.h"

// `zirkulon`: clears every frame and draws one figure.
extern const DemoProgram PlainDemo;
// `zirkulon-trail`: never clears; erases each figure seven frames after drawing it.
extern const DemoProgram TrailDemo;
