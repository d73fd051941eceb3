// Runs a whole demo on the in-memory backend, as a user would: start-up, frames, and a close
// request after a chosen number of presents. Keeps what the tests look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/memory/memory_spy.h"
#include "shell/demo_shell.h"
#include "tests/support/expected_figures.h"
#include "tests/support/frame_catalogue.h"

struct RunOptions {
  int close_after = 1;              // presents before the user asks to close
  MemoryStartup startup{};          // results of the tested start-up calls
  std::size_t record_capacity = 0;  // calls to keep in the record
  std::vector<int> keep_frames{};   // frames whose screens to keep whole
  std::vector<int> messages{};      // window messages pending when the loop starts
  // Called with each frame's number and the screen after its present.
  std::function<void(int frame, std::span<const Pixel> shown)> on_frame{};
};

struct MemoryRun {
  int status = -1;
  std::string errors;                 // everything written to stderr
  std::vector<std::uint64_t> hashes;  // a hash of the screen after each present, by frame
  std::map<int, Screen> screens;      // the screens asked for in keep_frames
};

inline MemoryRun RunOnMemory(const DemoProgram& program, const RunOptions& options) {
  struct Watch {
    const RunOptions* options;
    MemoryRun* run;
  };
  MemoryRun run;
  Watch watch{&options, &run};
  ResetMemorySpy(options.startup, options.record_capacity);
  for (int code : options.messages) PostMemoryMessage(code);
  SetMemoryPresentObserver(
      [](const DrawingOutput& shown, void* context) {
        auto& w = *static_cast<Watch*>(context);
        const int frame = static_cast<int>(w.run->hashes.size());
        w.run->hashes.push_back(HashScreen(shown.pixels));
        for (int keep : w.options->keep_frames) {
          if (keep == frame) w.run->screens[frame].assign(shown.pixels.begin(), shown.pixels.end());
        }
        if (w.options->on_frame) w.options->on_frame(frame, shown.pixels);
        if (frame + 1 == w.options->close_after) PostMemoryCloseRequest();
      },
      &watch);
  testing::internal::CaptureStderr();
  run.status = RunDemo(program);
  run.errors = testing::internal::GetCapturedStderr();
  return run;
}
