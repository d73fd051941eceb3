// The fixture of the end-to-end tests: a fresh private X server, one demo program on it, its
// window, and the frame a screenshot of that window shows.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "programs/demos.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/exact_frames.h"
#include "tests/support/frame_catalogue.h"

struct Demo {
  const char* path;
  const char* title;
  const DemoProgram* program;
  int first_settled_frame;  // the trail fills up in its first six frames
};

inline const Demo Plain{ZIRKULON_PLAIN, "Zirkulon", &PlainDemo, 0};
inline const Demo Trail{ZIRKULON_TRAIL, "Zirkulon Trail", &TrailDemo, 6};

// Frame numbers by screen hash, computed once per demo.
inline const std::unordered_map<std::uint64_t, int>& Frames(const Demo& demo) {
  return CachedSettledFrameIndex(*demo.program, demo.first_settled_frame);
}

// A fresh X server, one program on it, and its window.
class DemoOnX : public testing::Test {
 protected:
  void Start(const Demo& demo, bool window_manager) {
    XSessionSetup setup;
    if (window_manager) setup.manager = WindowManager::Openbox;
    Start(demo, setup);
  }

  // Starts the server as set up, then the program against `screen` of it, under `launcher`
  // (a command line the program's path is appended to) where one is given.
  void Start(const Demo& demo, const XSessionSetup& setup, int screen = 0,
             const std::vector<std::string>& launcher = {}) {
    StartServer(setup);
    ASSERT_NO_FATAL_FAILURE(StartDemo(demo, screen, launcher));
  }

  void StartServer(const XSessionSetup& setup) {
    std::string error;
    ASSERT_TRUE(StartXSession(session_, setup, error)) << error;
  }

  void StartDemo(const Demo& demo, int screen = 0, std::vector<std::string> launcher = {}) {
    demo_ = &demo;
    const std::string display =
        screen == 0 ? session_.display : session_.display + "." + std::to_string(screen);
    launcher.push_back(demo.path);
    pid_ = StartCommand(launcher, display, ErrorsPath());
    ASSERT_GT(pid_, 0);
    segments_of_an_earlier_process_ = SharedMemoryIdsMadeBy(pid_);
    // Given up on at once where the program has ended.
    WaitUntil(
        [&] {
          window_ = FindWindowByTitle(session_.x, demo.title, 0ms);
          return window_ != 0 || !StillRunning(pid_);
        },
        StateDeadline);
    ASSERT_NE(window_, 0u) << "no window titled " << demo.title << "; stderr: " << Errors();
  }

  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    StopXSession(session_);
    std::filesystem::remove(ErrorsPath());
  }

  // The frame the window shows now, or -1 if it shows no frame of the demo: at a scale above
  // one, in its client area of 640S x 480S, each pixel of the frame an exact S x S block.
  int FrameShown() {
    std::vector<Pixel> shot =
        Screenshot(session_.x, window_, 0, 0, ScreenWidth * scale_, ScreenHeight * scale_);
    if (scale_ > 1) shot = ScreenFromBlocks(shot, scale_);
    const auto& frames = Frames(*demo_);
    const auto found = frames.find(HashScreen(shot));
    return found == frames.end() ? -1 : found->second;
  }

  // Waits until the window shows a frame of the demo (the trail: one of its settled frames).
  void WaitForAFrame() {
    ASSERT_TRUE(WaitUntil([&] { return FrameShown() != -1; }, StateDeadline))
        << "the window never showed a frame of the demo";
  }

  // Waits until the window has shown at least `count` (< 256) frames after the one it shows
  // now (or, showing none, the next it shows). NOTE: the frame numbers start again every 256
  // frames: the count goes around that cycle, or a wait begun late in it would wait for a
  // number never shown.
  bool WaitForFramesToPass(int count) {
    int first = FrameShown();
    return WaitUntil(
        [&] {
          const int now = FrameShown();
          if (now == -1) return false;
          if (first == -1) first = now;
          return (now - first + DotCount) % DotCount >= count;
        },
        StateDeadline);
  }

  // Several screenshots a little apart; each must be an exact frame, and the frames must move on.
  void ExpectExactMovingFrames(int screenshots) {
    ::ExpectExactMovingFrames([this] { return FrameShown(); }, screenshots);
  }

  std::string Errors() const {
    std::ifstream in(ErrorsPath());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string ErrorsPath() const {
    return (std::filesystem::temp_directory_path() /
            ("zirkulon-e2e-" + std::to_string(getpid()) + ".err"))
        .string();
  }

  XSession session_;
  const Demo* demo_ = nullptr;
  pid_t pid_ = -1;
  Window window_ = 0;
  int scale_ = 1;  // the scale FrameShown expects the window at
  // Segments whose creator had the demo's process number before the demo (see
  // SharedMemoryIdsMadeBy), noted as it starts, before it can have made one.
  std::vector<long> segments_of_an_earlier_process_;
};
