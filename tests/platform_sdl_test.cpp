// Tests of the SDL backend for real, under SDL's headless dummy video driver: the pixels the
// window shows, presents that leave the back buffer alone, repaints, and the close request.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/screen_buffer.h"
#include "programs/demos.h"
#include "shell/demo_shell.h"
#include "tests/expected_figures.h"

namespace {

// An open window and screen, released after each test.
class SdlScreen : public testing::Test {
 protected:
  void SetUp() override {
    StartPlatform();
    ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
    ASSERT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon",
                             WindowStyleTitleBar | WindowStyleSystemMenu),
              0)
        << PlatformFailureReason();
    ASSERT_NE(OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth,
                                 ScreenHeight, false, 0, 0, true),
              0)
        << PlatformFailureReason();
    while (PollWindowEvent() != 0) {
    }  // what opening the window queued
  }
  void TearDown() override { ReleasePlatform(); }

  static SDL_Window* Window() {
    return static_cast<SDL_Window*>(MainWindowHandle(MainWindowNumber));
  }

  static std::vector<Pixel> BackBuffer() {
    const DrawingOutput* output = ScreenBackBuffer();
    return {output->pixels.begin(), output->pixels.end()};
  }

  // What the window shows in its screen area, in the back buffer's own pixel format.
  static std::vector<Pixel> Shown() {
    SDL_Surface* shown =
        SDL_ConvertSurfaceFormat(SDL_GetWindowSurface(Window()), SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<Pixel> pixels(ScreenPixelCount);
    for (int y = 0; y < ScreenHeight; ++y) {
      const auto* row = reinterpret_cast<const Pixel*>(static_cast<const char*>(shown->pixels) +
                                                       y * shown->pitch);
      std::copy(row, row + ScreenWidth, pixels.begin() + y * ScreenWidth);
    }
    SDL_FreeSurface(shown);
    return pixels;
  }

  static void DrawSample() {
    BeginDrawing(ScreenBackBuffer());
    FillRectangle(100, 100, 20, 10, DotColour);
    PlotPixel(0, 0, DotColour);
    PlotPixel(639, 479, DotColour);
    PlotPixel(105, 105, EraseColour);
    EndDrawing();
  }

  static int PollsUntilClose(int limit) {
    for (int polls = 1; polls <= limit; ++polls) {
      if (PollWindowEvent() == WindowCloseEvent) return polls;
    }
    return -1;
  }

  static void PushWindowEvent(Uint8 which) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    event.window.windowID = SDL_GetWindowID(Window());
    SDL_PushEvent(&event);
  }

  static void PushQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
  }
};

TEST_F(SdlScreen, OpensBlackAndShowsGreenAndBlackPixelForPixel) {
  EXPECT_EQ(BackBuffer(), std::vector<Pixel>(ScreenPixelCount, 0xFF000000));
  EXPECT_EQ(Shown(), BackBuffer());
  DrawSample();
  const std::vector<Pixel> drawn = BackBuffer();
  EXPECT_EQ(drawn[0], 0xFF00FF00u);
  EXPECT_EQ(drawn[ScreenPixelCount - 1], 0xFF00FF00u);
  EXPECT_EQ(drawn[105 * ScreenWidth + 105], 0xFF000000u);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0xFF00FF00u), 20 * 10 - 1 + 2);
  ASSERT_NE(PresentScreen(), 0);
  EXPECT_EQ(BackBuffer(), drawn) << "present changed the back buffer";
  EXPECT_EQ(Shown(), drawn);
}

TEST_F(SdlScreen, BackBufferKeepsItsPixelsAcrossPresents) {
  DrawSample();
  const std::vector<Pixel> drawn = BackBuffer();
  for (int i = 0; i < 3; ++i) PresentScreen();
  EXPECT_EQ(BackBuffer(), drawn);
  EXPECT_EQ(Shown(), drawn);
}

// A damaged window gets the same frame back, without the back buffer changing.
TEST_F(SdlScreen, RepaintsTheSameFrameOnExposureAndResetEvents) {
  struct Case {
    const char* name;
    void (*push)();
  };
  for (const Case c : {Case{"exposed", [] { PushWindowEvent(SDL_WINDOWEVENT_EXPOSED); }},
                       Case{"size changed", [] { PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED); }},
                       Case{"device reset", [] {
                              SDL_Event event{};
                              event.type = SDL_RENDER_DEVICE_RESET;
                              SDL_PushEvent(&event);
                            }}}) {
    DrawSample();
    PresentScreen();
    const std::vector<Pixel> drawn = BackBuffer();
    SDL_Surface* surface = SDL_GetWindowSurface(Window());
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 0, 0));
    c.push();
    EXPECT_NE(PollWindowEvent(), 0) << c.name;
    EXPECT_EQ(Shown(), drawn) << c.name;
    EXPECT_EQ(BackBuffer(), drawn) << c.name;
  }
}

TEST_F(SdlScreen, CloseRequestIsReturnedByTheNextPollOnce) {
  struct Case {
    const char* name;
    void (*push)();
  };
  for (const Case c :
       {Case{"close box", [] { PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }}, Case{"quit", PushQuit},
        // X11's close box: the window's close event, then SDL_QUIT at once.
        Case{"close box then quit", [] {
               PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
               PushQuit();
             }}}) {
    c.push();
    const int first = PollWindowEvent();
    EXPECT_NE(first, 0) << c.name;
    EXPECT_NE(first, WindowCloseEvent) << c.name << ": the handling poll must not return the close";
    EXPECT_EQ(PollWindowEvent(), WindowCloseEvent) << c.name;
    EXPECT_EQ(PollsUntilClose(5), -1) << c.name << ": one request gave two close events";
  }
}

TEST_F(SdlScreen, FloodOfIgnoredEventsCannotDelayTheClose) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = SDL_GetWindowID(Window());
  for (int i = 0; i < 100'000; ++i) SDL_PushEvent(&motion);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_LE(PollsUntilClose(100), 2);
}

// The trail lives only in the back buffer: each present must leave it exactly as drawn.
TEST_F(SdlScreen, TrailSurvivesEveryPresent) {
  const SineTable table = BuildSineTable();
  TrailModel model{table};
  const FrameComposer& trail = TrailDemo.composer;
  trail.initialise();
  for (int frame = 0; frame < 12; ++frame) {
    RunFramePass(trail, table);
    model.Step();
  }
  EXPECT_TRUE(BackBuffer() == model.screen);
  EXPECT_TRUE(Shown() == model.screen);
}

TEST(SdlStartUp, FailsWithAReasonWhenNoDisplayIsNamed) {
  struct Case {
    const char* name;
    const char* display;
    const char* reason_part;
  };
  const std::string driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  for (const Case c : {Case{"no DISPLAY", nullptr, "DISPLAY is not set"},
                       Case{"unreachable DISPLAY", ":4711", "DISPLAY=:4711"}}) {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    StartPlatform();
    EXPECT_EQ(InitScreenSystem(), 0) << c.name;
    EXPECT_NE(std::string(PlatformFailureReason()).find(c.reason_part), std::string::npos)
        << c.name << ": " << PlatformFailureReason();
    EXPECT_EQ(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "x", 3), 0);
    ReleasePlatform();
  }
  setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
}

}  // namespace
