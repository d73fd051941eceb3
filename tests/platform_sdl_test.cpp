// Tests of the X11 path on SDL for real, through the Linux backend, under SDL's headless dummy
// video driver: the pixels the window shows, presents that leave the back buffer alone,
// repaints, and the close request.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
  // The order matters: the screen is opened in the window's handle, so the window must exist
  // first. A failed assertion here skips the test body, but TearDown still runs and releases
  // whatever was opened.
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
    // Tests that count polls or expect a certain poll result need an empty queue to start from; a
    // poll returning 0 means nothing was waiting.
    while (PollWindowEvent() != 0) {
    }  // what opening the window queued
  }
  void TearDown() override { ReleasePlatform(); }

  static SDL_Window* Window() {
    return static_cast<SDL_Window*>(MainWindowHandle(MainWindowNumber));
  }

  // Returns a copy, so a snapshot taken before a present or a repaint can be compared with the
  // buffer afterwards.
  static std::vector<Pixel> BackBuffer() {
    const DrawingOutput* output = ScreenBackBuffer();
    return {output->pixels.begin(), output->pixels.end()};
  }

  // What the window shows in its screen area, in the back buffer's own pixel format.
  static std::vector<Pixel> Shown() {
    // The conversion makes a new surface that is freed below; the window surface itself belongs to
    // SDL and must not be freed here.
    SDL_Surface* shown =
        SDL_ConvertSurfaceFormat(SDL_GetWindowSurface(Window()), SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<Pixel> pixels(ScreenPixelCount);
    for (int y = 0; y < ScreenHeight; ++y) {
      // The pitch counts bytes and may be larger than a row of pixels, so the row's start is found
      // in bytes before the cast to Pixel.
      const auto* row = reinterpret_cast<const Pixel*>(static_cast<const char*>(shown->pixels) +
                                                       y * shown->pitch);
      std::copy(row, row + ScreenWidth, pixels.begin() + y * ScreenWidth);
    }
    SDL_FreeSurface(shown);
    return pixels;
  }

  // Draws a 20 x 10 block, the two opposite corners of the screen and one black hole inside the
  // block. The hole must come after the block, which would otherwise cover it. Drawing it again
  // gives the same picture, so tests may call this repeatedly.
  static void DrawSample() {
    BeginDrawing(ScreenBackBuffer());
    FillRectangle(100, 100, 20, 10, DotColour);
    PlotPixel(0, 0, DotColour);
    PlotPixel(639, 479, DotColour);
    PlotPixel(105, 105, EraseColour);
    EndDrawing();
  }

  // Gives the number of the poll that returned the close, counting from 1, or -1 if none of
  // `limit` polls did. A poll that returns 0 does not end the search.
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
    // The event carries the window's id, as a real one would, so that it can be matched to the
    // main window. SDL copies the event into its queue, so the local may go out of scope.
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
  // Checked before anything is drawn: opaque black, with the alpha byte set, in the buffer and
  // already in the window.
  EXPECT_EQ(BackBuffer(), std::vector<Pixel>(ScreenPixelCount, 0xFF000000));
  EXPECT_EQ(Shown(), BackBuffer());
  DrawSample();
  const std::vector<Pixel> drawn = BackBuffer();
  EXPECT_EQ(drawn[0], 0xFF00FF00u);
  EXPECT_EQ(drawn[ScreenPixelCount - 1], 0xFF00FF00u);
  EXPECT_EQ(drawn[105 * ScreenWidth + 105], 0xFF000000u);
  // The block gives 200 green pixels, the hole takes 1 away and the corners add 2, so 201 in all.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0xFF00FF00u), 20 * 10 - 1 + 2);
  ASSERT_NE(PresentScreen(), 0);
  EXPECT_EQ(BackBuffer(), drawn) << "present changed the back buffer";
  EXPECT_EQ(Shown(), drawn);
}

TEST_F(SdlScreen, BackBufferKeepsItsPixelsAcrossPresents) {
  DrawSample();
  const std::vector<Pixel> drawn = BackBuffer();
  // Nothing is drawn between these presents, so one that swapped buffers or cleared the back
  // buffer would show up here.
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
    // Painting the window surface red behind the backend's back stands for the damage. Without it
    // the window would already hold the right picture, and the checks would pass even if the event
    // caused no repaint.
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
    // A request takes two polls: the first handles the SDL event and returns something other than
    // 0 or the close, the second returns the close. Five more polls must then find no other, even
    // where two SDL events made up the one request.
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
  const int polls = PollsUntilClose(100);
  EXPECT_GE(polls, 1) << "the close never arrived";
  // Two is the usual cost of a close, one poll to handle it and one to return it, so the motion
  // events may add none.
  EXPECT_LE(polls, 2);
}

// A lower bound only, which load can never break: presents wait for the retrace (our own clock
// here, at 60 Hz where the display reports no rate), so 120 of them cannot take under 1.5 s.
TEST_F(SdlScreen, PresentsWaitForTheRetrace) {
  constexpr int Presents = 120;
  // 120 presents at 60 Hz take about 2 s; the bound is missed only at more than 80 presents a
  // second.
  constexpr auto AtLeast = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Presents; ++i) {
    DrawSample();
    PresentScreen();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, AtLeast);
}

// Records, at the moment the window goes away, whether the screen was already closed.
struct TeardownRecord {
  // SDL holds a single event filter, so the backend's own is kept here with its data and called
  // from the recording one.
  SDL_EventFilter backend_filter = nullptr;
  void* backend_data = nullptr;
  bool window_hidden = false;
  bool screen_open_then = false;
};
TeardownRecord g_teardown;

// SDL hides a window while destroying it and runs the filter as the event is sent, not when it is
// polled. Asking for the back buffer here therefore tells whether the screen was still open at
// that moment. The result is the backend filter's, or 1 to keep the event if there was none.
int RecordTeardown(void*, SDL_Event* event) {
  if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_HIDDEN) {
    g_teardown.window_hidden = true;
    g_teardown.screen_open_then = ScreenBackBuffer() != nullptr;
  }
  return g_teardown.backend_filter ? g_teardown.backend_filter(g_teardown.backend_data, event) : 1;
}

TEST(SdlTeardown, ClosesTheScreenBeforeTheWindow) {
  StartPlatform();
  ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
  ASSERT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon",
                           WindowStyleTitleBar | WindowStyleSystemMenu),
            0);
  ASSERT_NE(OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                               false, 0, 0, true),
            0);
  // The reset must come before the next call, which writes the backend's filter into this same
  // record.
  g_teardown = {};
  SDL_GetEventFilter(&g_teardown.backend_filter, &g_teardown.backend_data);
  SDL_SetEventFilter(RecordTeardown, nullptr);
  ReleasePlatform();
  EXPECT_TRUE(g_teardown.window_hidden) << "the window was never destroyed";
  EXPECT_FALSE(g_teardown.screen_open_then) << "the window went before the screen";
  EXPECT_EQ(MainWindowHandle(MainWindowNumber), nullptr);
  EXPECT_EQ(ScreenBackBuffer(), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the rest of the platform is still up";
}

// No SDL window of ours is left.
bool NoWindowLeft() {
  // SDL numbers windows from 1 and gives null for an id with no window; ids 1 to 63 are looked at.
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_GetWindowFromID(id) != nullptr) return false;
  }
  return true;
}

// Whether this SDL's driver refuses a window of `size` × `size`: SDL 2.26 refuses anything
// over 16384 pixels, while 2.32's dummy driver makes a window of any size.
bool SdlRefusesWindowOf(int size) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window* window = SDL_CreateWindow("", 0, 0, size, size, SDL_WINDOW_HIDDEN);
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_Quit();
  return window == nullptr;
}

// A failed OpenMainWindow leaves no window and says why; the screen system stays usable.
void ExpectWindowStepFails(const char* name, int number, int width, int height) {
  StartPlatform();
  ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
  EXPECT_EQ(OpenMainWindow(number, 0, 0, width, height, "Zirkulon", 3), 0) << name;
  EXPECT_STRNE(PlatformFailureReason(), "") << name;
  // These checks come before ReleasePlatform, which would destroy a leftover window and so hide
  // it.
  EXPECT_EQ(MainWindowHandle(MainWindowNumber), nullptr) << name;
  EXPECT_TRUE(NoWindowLeft()) << name;
  ReleasePlatform();
}

TEST(SdlStartUp, WindowStepFailsWithAReasonAndNoWindow) {
  ExpectWindowStepFails("another window number", 1, ScreenWidth, ScreenHeight);
  // InitScreenSystem is left out on purpose: the arguments are good, so the missing step is what
  // must make the call fail.
  StartPlatform();
  EXPECT_EQ(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon", 3), 0)
      << "a window before the screen system";
  ReleasePlatform();
}

TEST(SdlStartUp, WindowSdlCannotMakeFailsWithAReasonAndNoWindow) {
  constexpr int Huge = 100'000;
  if (!SdlRefusesWindowOf(Huge)) {
    GTEST_SKIP() << "this SDL makes a window of " << Huge << " x " << Huge
                 << ", so nothing here makes its window step fail";
  }
  ExpectWindowStepFails("a window SDL cannot make", MainWindowNumber, Huge, Huge);
}

// A failed OpenScreenInWindow opens no screen and leaves the window for ReleasePlatform.
TEST(SdlStartUp, ScreenStepFailsWithAReasonAndNoScreen) {
  struct Case {
    const char* name;
    bool other_handle;
    int width, height;
    bool auto_stretch;
    int right_offset;
  };
  // Each case departs from the accepted call in one respect, so a failure points to that
  // argument's check.
  for (const Case c : {Case{"not the main window", true, ScreenWidth, ScreenHeight, false, 0},
                       Case{"another size", false, 320, 240, false, 0},
                       Case{"stretched", false, ScreenWidth, ScreenHeight, true, 0},
                       Case{"offset", false, ScreenWidth, ScreenHeight, false, 8}}) {
    StartPlatform();
    ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
    ASSERT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon", 3), 0);
    // The address of a local int gives a handle that is not null and yet is not the main window's.
    int not_a_window = 0;
    NativeWindowHandle handle = c.other_handle ? &not_a_window : MainWindowHandle(MainWindowNumber);
    EXPECT_EQ(OpenScreenInWindow(handle, 0, 0, c.width, c.height, c.auto_stretch, c.right_offset, 0,
                                 true),
              0)
        << c.name;
    EXPECT_STRNE(PlatformFailureReason(), "") << c.name;
    EXPECT_EQ(ScreenBackBuffer(), nullptr) << c.name;
    EXPECT_EQ(PresentScreen(), 0) << c.name << ": presented without a screen";
    // The window must outlive the failed screen step; it goes with ReleasePlatform, as the last
    // check confirms.
    EXPECT_NE(MainWindowHandle(MainWindowNumber), nullptr) << c.name;
    ReleasePlatform();
    EXPECT_EQ(MainWindowHandle(MainWindowNumber), nullptr) << c.name;
  }
}

// The trail lives only in the back buffer: each present must leave it exactly as drawn.
TEST_F(SdlScreen, TrailSurvivesEveryPresent) {
  // The model keeps its own screen and steps once for each frame pass, so after 12 passes both
  // must hold the same accumulated trail. A missed step would leave the two a frame apart.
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
  // Copied into a string because the variable is removed in the loop, after which getenv's pointer
  // may no longer be valid; the end of the test puts the value back for the tests that follow.
  const std::string driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  for (const Case c : {Case{"no DISPLAY", nullptr, "DISPLAY is not set"},
                       Case{"empty DISPLAY", "", "DISPLAY is empty"},
                       Case{"unreachable DISPLAY", ":4711", "DISPLAY=:4711"}}) {
    // With the dummy driver still named, SDL could start without a display, and a Wayland display
    // could serve in place of X11. Both go, so the outcome depends on DISPLAY.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    // Null means the variable is absent, which differs from set but empty: the two cases expect
    // different reasons.
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    StartPlatform();
    EXPECT_EQ(InitScreenSystem(), 0) << c.name;
    EXPECT_NE(std::string(PlatformFailureReason()).find(c.reason_part), std::string::npos)
        << c.name << ": " << PlatformFailureReason();
    // After a failed InitScreenSystem the window step must fail too, rather than open a window.
    EXPECT_EQ(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "x", 3), 0);
    ReleasePlatform();
  }
  setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
}

}  // namespace
