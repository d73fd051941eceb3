// End-to-end tests of the plain demo under the window managers a user may run, each on its own
// Xvfb: the frame's outer corner at (0, 0), a first frame with nothing but black before it, the
// focus left with a window the user clicked while the demo came up, black beyond the screen when
// the manager makes the window larger, and the manager's own Close; and both demos started
// right after a window manager that is itself still starting, many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "tests/e2e/x11/x11_demo.h"
#include "tests/support/case_names.h"

// After GoogleTest, whose names its macros (None, Bool) would break.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

struct ManagerCase {
  const char* name;
  WindowManager manager;
  // The state asked for to make the window larger, as the manager's menu would; null where
  // only the manager's own key does it (Alt+F11, on the window clicked first).
  const char* state;
  const char* second_state;
  bool enlarges;  // whether this manager gives in, despite the fixed size hints
  // For the late manager: whether the demo starts after the manager announced itself but before
  // it takes any window in (the test announces it), rather than on a bare server.
  bool announced_first = false;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const ManagerCase& row, std::ostream* out) { *out << row.name; }
};

constexpr const char* Fullscreen = "_NET_WM_STATE_FULLSCREEN";
constexpr const char* MaximisedHorizontally = "_NET_WM_STATE_MAXIMIZED_HORZ";
constexpr const char* MaximisedVertically = "_NET_WM_STATE_MAXIMIZED_VERT";

// Where the other window goes: clear of the demo's 640 x 480 at the top-left.
constexpr int OtherX = 900, OtherY = 600, OtherSize = 200;
constexpr Pixel Black = 0xFF000000;

class UnderWindowManager : public DemoOnX, public testing::WithParamInterface<ManagerCase> {
 protected:
  // Screenshots from the moment the window shows until it shows a frame of the demo; every one
  // before that must be plain black. Returns how long the window showed no frame.
  Clock::duration WaitForTheFirstFrame(Clock::time_point shown) {
    bool only_black = true;
    for (;;) {
      const std::vector<Pixel> shot = Screenshot(session_.x, window_);
      if (Frames(*demo_).contains(HashScreen(shot))) break;
      only_black &= std::all_of(shot.begin(), shot.end(), [](Pixel p) { return p == Black; });
      if (Clock::now() - shown > StateDeadline) {
        ADD_FAILURE() << "no frame of the demo within " << StateDeadline.count() / 1000 << " s";
        break;
      }
    }
    EXPECT_TRUE(only_black)
        << "before its first frame the window showed something other than black";
    return Clock::now() - shown;
  }

  // Whether everything of the window outside the screen area is black.
  bool BlackBeyondTheScreen() {
    const Size size = WindowSize(session_.x, window_);
    const std::vector<Pixel> shot = Screenshot(session_.x, window_, 0, 0, size.width, size.height);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const bool on_screen = x < ScreenWidth && y < ScreenHeight;
        if (!on_screen && shot[static_cast<std::size_t>(y) * size.width + x] != Black) return false;
      }
    }
    return true;
  }

  Point OuterCorner() { return ::OuterCorner(session_.x, window_); }

  // Clicks the middle of a window where it is now: a tiling manager may have moved it.
  void ClickOn(Window window) {
    const Point at = RootPosition(session_.x, window);
    const Size size = WindowSize(session_.x, window);
    ClickAt(session_.x, at.x + size.width / 2, at.y + size.height / 2);
  }

  // Clicks the window until it has the focus, again each second.
  // NOTE: a click the manager was not yet ready for is lost (fluxbox, still settling in on a
  // busy machine, answered none within 60 s), so the user clicks again.
  bool ClickUntilFocused(Window window) {
    auto clicked_at = Clock::now();
    ClickOn(window);
    return WaitUntil(
        [&] {
          if (HasFocus(session_.x, window)) return true;
          if (Clock::now() - clicked_at >= std::chrono::seconds(1)) {
            clicked_at = Clock::now();
            ClickOn(window);
          }
          return false;
        },
        StateDeadline);
  }
};

TEST_P(UnderWindowManager, PlacesShowsKeepsFocusFillsAndCloses) {
  const ManagerCase& c = GetParam();
  XSessionSetup setup;
  setup.manager = c.manager;
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  Display* x = session_.x;
  const Window other = OpenOtherWindow(x, OtherX, OtherY, OtherSize, OtherSize);
  // A click that focuses the other window before the demo starts shows that the manager has
  // settled in and answers clicks: some still load their settings after they announce themselves.
  ASSERT_TRUE(ClickUntilFocused(other)) << c.name << " gave no focus to a clicked window";

  ASSERT_NO_FATAL_FAILURE(StartDemo(Plain));
  const auto shown = Clock::now();
  // The user clicks the other window again while the demo comes up, once its window shows
  // where it belongs and has the focus, as a user sees it.
  // NOTE: a click in the very moment the window maps races the focus the manager gives a new
  // window, which no user can click within, and a manager that first puts the window elsewhere
  // (i3: centred) may have it over the other window for a moment. What matters is that nothing
  // takes the focus back later in start-up. Both are checked below; this only waits.
  const Point origin{0, 0};
  WaitUntil([&] { return HasFocus(x, window_) && OuterCorner() == origin; }, StateDeadline);
  ClickOn(other);

  const Clock::duration blank = WaitForTheFirstFrame(shown);
  const auto blank_ms = std::chrono::duration_cast<std::chrono::milliseconds>(blank).count();
  RecordProperty("blank_ms", static_cast<int>(blank_ms));
  std::printf("%s: the window showed no frame for %lld ms\n", c.name,
              static_cast<long long>(blank_ms));
  EXPECT_TRUE(WaitUntil([&] { return HasFocus(x, other); }, StateDeadline))
      << "the click gave no focus";

  EXPECT_TRUE(WaitUntil([&] { return OuterCorner() == origin; }, StateDeadline))
      << "outer corner at " << OuterCorner().x << ", " << OuterCorner().y;
  // Half a second of frames: long past the placement and anything start-up does.
  EXPECT_TRUE(WaitForFramesToPass(30));
  EXPECT_TRUE(HasFocus(x, other)) << "the demo took the focus from the window the user clicked";

  if (c.state != nullptr) {
    RequestWindowState(x, window_, c.state, c.second_state);
  } else {
    ClickAt(x, OuterCorner().x + ScreenWidth / 2, OuterCorner().y + ScreenHeight / 2);
    WaitUntil([&] { return HasFocus(x, window_); }, StateDeadline);
    PressKeyChord(x, "Alt_L", "F11");
  }
  if (c.enlarges) {
    const Size asked{ScreenWidth, ScreenHeight};
    EXPECT_TRUE(WaitUntil([&] { return WindowSize(x, window_) != asked; }, StateDeadline))
        << "the window manager did not enlarge the window";
    EXPECT_TRUE(WaitUntil([&] { return BlackBeyondTheScreen(); }, StateDeadline))
        << "the window beyond the screen is not black";
    // NOTE: the server may have cleared the enlarged window and the demo not yet repainted it
    // at the moment the rest first shows black: the next frames must show there.
    EXPECT_TRUE(WaitUntil([&] { return FrameShown() != -1; }, StateDeadline))
        << "the screen at the top-left shows no frame";
  }

  RequestCloseThroughWindowManager(x, window_);
  EXPECT_EQ(WaitForExit(pid_, StateDeadline), 0);
  pid_ = -1;
  EXPECT_EQ(Errors(), "");
}

// Window managers that act on what they get in order: a new window's map (giving it the focus),
// then a click after it. fluxbox and i3 give a new window the focus only after acting on a
// click they got after its map, so there the demo has the focus whatever it does.
class UnderOrderlyWindowManager : public UnderWindowManager {};

// What the test's connection saw, in the order the server made it, while the demo came up.
struct StartUpOrder {
  bool demo_asked_for_activation = false;
  bool click_focused_after_the_map = false;
  bool click_focused = false;
};

// Reads the events queued on `x` since the root's structure and the clicked window's focus
// were selected: whether the window manager had taken the demo's window in (its reparenting or
// map) before the click gave the clicked window the focus, and whether the demo sent the
// manager an activation request.
StartUpOrder ReadStartUpOrder(Display* x, Window demo, Window clicked) {
  StartUpOrder order;
  const Atom activate = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  const Window frame = TopLevelOf(x, demo);
  bool managed = false;
  XSync(x, False);
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type == ReparentNotify && event.xreparent.window == demo) managed = true;
    if (event.type == MapNotify && (event.xmap.window == demo || event.xmap.window == frame)) {
      managed = true;
    }
    if (event.type == FocusIn && event.xfocus.window == clicked && !order.click_focused) {
      order.click_focused = true;
      order.click_focused_after_the_map = managed;
    }
    if (event.type == ClientMessage && event.xclient.message_type == activate &&
        event.xclient.window == demo) {
      order.demo_asked_for_activation = true;
    }
  }
  return order;
}

// The user clicks another window while the demo comes up: after the demo noted who had the
// focus, before the window manager has shown the demo's window. The manager is stopped for that
// moment, so it takes in the demo's map and then the click, in that order, once continued: it
// shows the demo's window (and gives it the focus, as it does a new window), then gives the
// focus to the window clicked. A demo that raised and activated itself regardless would take it
// back; this one decides once the manager has answered its placement request, after the click.
// NOTE: on a busy machine the X server may take in the click before the demo's map, which it
// had not yet read when the test saw the hints; the manager then shows the demo after the
// click and gives it the focus itself. Or the manager focuses the new window with a later time
// than the click's, and the server drops the click's focus. The events the test saw tell: the
// focus is checked where the click gave the focus after the map, and the demo must never have
// asked for activation either way.
TEST_P(UnderOrderlyWindowManager, LeavesTheFocusWithAWindowClickedDuringStartUp) {
  const ManagerCase& c = GetParam();
  XSessionSetup setup;
  setup.manager = c.manager;
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  Display* x = session_.x;
  const Window first = OpenOtherWindow(x, OtherX, OtherY, OtherSize, OtherSize);
  const Window clicked = OpenOtherWindow(x, OtherX, OtherY - 2 * OtherSize, OtherSize, OtherSize);
  ASSERT_TRUE(ClickUntilFocused(first)) << c.name << " gave no focus to a clicked window";

  PauseWindowManager(session_, true);
  demo_ = &Plain;
  pid_ = StartProgram(Plain.path, session_.display, ErrorsPath());
  ASSERT_GT(pid_, 0);
  window_ = FindWindowByTitle(x, Plain.title, StateDeadline, /*viewable=*/false);
  ASSERT_NE(window_, 0u) << "no window; stderr: " << Errors();
  // NOTE: the demo notes who has the focus before it sets these hints, and sends them in one
  // write with its map request: the click below comes after both, and reaches the stopped
  // manager after the map.
  ASSERT_TRUE(WaitUntil([&] { return !LongProperty(x, window_, "_MOTIF_WM_HINTS").empty(); },
                        StateDeadline));
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSelectInput(x, clicked, StructureNotifyMask | FocusChangeMask);
  ClickOn(clicked);
  PauseWindowManager(session_, false);

  ASSERT_NE(FindWindowByTitle(x, Plain.title, StateDeadline), 0u) << "the window never showed";
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  // Half a second of frames: long past the placement and anything start-up does.
  EXPECT_TRUE(WaitForFramesToPass(30));
  const StartUpOrder order = ReadStartUpOrder(x, window_, clicked);
  EXPECT_FALSE(order.demo_asked_for_activation)
      << "the demo asked to be activated after the user clicked another window";
  if (order.click_focused_after_the_map) {
    EXPECT_TRUE(HasFocus(x, clicked)) << "the demo took the focus from the window clicked";
  } else {
    std::printf("%s %s: its own choice of focus stands\n", c.name,
                order.click_focused ? "took in the click before the demo's map"
                                    : "gave the click no focus (its focus for the new window came "
                                      "later)");
  }

  RequestCloseThroughWindowManager(x, window_);
  EXPECT_EQ(WaitForExit(pid_, StateDeadline), 0);
  pid_ = -1;
  EXPECT_EQ(Errors(), "");
}

const ManagerCase Openbox{"Openbox", WindowManager::Openbox, Fullscreen, nullptr, false};
const ManagerCase Xfwm4{"Xfwm4", WindowManager::Xfwm4, Fullscreen, nullptr, true};
const ManagerCase Fluxbox{"Fluxbox", WindowManager::Fluxbox, MaximisedVertically,
                          MaximisedHorizontally, true};
const ManagerCase IceWm{"IceWm", WindowManager::IceWm, nullptr, nullptr, true};
const ManagerCase I3{"I3", WindowManager::I3, Fullscreen, nullptr, true};
const ManagerCase Enlightenment{"Enlightenment", WindowManager::Enlightenment, Fullscreen, nullptr,
                                true};

INSTANTIATE_TEST_SUITE_P(X11, UnderWindowManager,
                         testing::Values(Openbox, Xfwm4, Fluxbox, IceWm, I3), CaseName());

// Under a manager that gives no new window the focus (openbox with focusNew off), with another
// window focused: the demo, which the user has just started, asks to be activated and gets the
// focus, so that an Alt+F4 right after closes the demo, not the window focused before.
class UnderManagerNotFocusingNewWindows : public UnderWindowManager {};

TEST_P(UnderManagerNotFocusingNewWindows, TakesTheFocusAndClosesOnAltF4) {
  const ManagerCase& c = GetParam();
  XSessionSetup setup;
  setup.manager = c.manager;
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  Display* x = session_.x;
  const Window other = OpenOtherWindow(x, OtherX, OtherY, OtherSize, OtherSize);
  ASSERT_TRUE(ClickUntilFocused(other)) << c.name << " gave no focus to a clicked window";

  ASSERT_NO_FATAL_FAILURE(StartDemo(Plain));
  ASSERT_TRUE(WaitUntil([&] { return HasFocus(x, window_); }, StateDeadline))
      << "the demo never took the focus; it stayed with the window focused before";
  PressKeyChord(x, "Alt_L", "F4");
  EXPECT_EQ(WaitForExit(pid_, StateDeadline), 0);
  pid_ = -1;
  EXPECT_NE(FindWindowByTitle(x, "Other", 0ms), 0u) << "Alt+F4 closed the other window too";
  EXPECT_EQ(Errors(), "");
}

const ManagerCase OpenboxNoFocusNew{"OpenboxNoFocusNew", WindowManager::OpenboxNoFocusNew, nullptr,
                                    nullptr, false};
INSTANTIATE_TEST_SUITE_P(X11, UnderManagerNotFocusingNewWindows, testing::Values(OpenboxNoFocusNew),
                         CaseName());
// The click during start-up under it too: the focus the user gave must stay without the manager
// having given the new window any.
INSTANTIATE_TEST_SUITE_P(X11, UnderOrderlyWindowManager,
                         testing::Values(Openbox, Xfwm4, IceWm, OpenboxNoFocusNew), CaseName());

class UnderLateManager : public UnderWindowManager {
 protected:
  // Once the manager has framed the window: its frame's outer corner at (0, 0), there still
  // after 30 frames, a title bar above the client area, and a quiet close.
  void ExpectTheFramesCornerAtTheOrigin(const ManagerCase& c) {
    Display* x = session_.x;
    ASSERT_TRUE(WaitUntil([&] { return TopLevelOf(x, window_) != window_; }, StateDeadline))
        << c.name << " never framed the window";
    const Point origin{0, 0};
    EXPECT_TRUE(WaitUntil([&] { return OuterCorner() == origin; }, StateDeadline))
        << "outer corner at " << OuterCorner().x << ", " << OuterCorner().y;
    // Half a second of frames: long past anything the manager does on taking the window over.
    EXPECT_TRUE(WaitForFramesToPass(30));
    EXPECT_EQ(OuterCorner(), origin)
        << "outer corner at " << OuterCorner().x << ", " << OuterCorner().y;
    const Point client = RootPosition(x, window_);
    EXPECT_GT(client.y, 0) << "no title bar above the client area";
    SendCloseRequest(x, window_);
    EXPECT_EQ(WaitForExit(pid_, StateDeadline), 0);
    pid_ = -1;
    EXPECT_EQ(Errors(), "");
  }
};

// The window manager starts only once the demo's window shows (a session that starts the
// programs first): when it takes the window over, the frame's outer corner goes to (0, 0), with
// its title bar on the screen. herbstluftwm would leave it where the client area was (-4, -22),
// i3 in the middle of the screen, Enlightenment with the client area at (0, 0) and its title
// bar, which it draws itself outside the window it frames with, above the screen.
TEST_P(UnderLateManager, PutsTheFramesCornerAtTheOrigin) {
  const ManagerCase& c = GetParam();
  const std::string missing = WindowManagerMissing(c.manager);
  if (!missing.empty()) GTEST_SKIP() << missing;
  ASSERT_NO_FATAL_FAILURE(StartServer(XSessionSetup{}));
  if (c.announced_first) AnnounceWindowManager(session_.x);
  ASSERT_NO_FATAL_FAILURE(StartDemo(Plain));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  std::string error;
  ASSERT_TRUE(StartWindowManagerOn(session_, c.manager, error)) << error;
  ExpectTheFramesCornerAtTheOrigin(c);
}

const ManagerCase Herbstluftwm{"Herbstluftwm", WindowManager::Herbstluftwm, nullptr, nullptr,
                               false};
// i3 once more, started after it had announced itself: the demo saw a manager when its window
// showed, so its move went to the window itself and is still being followed when i3 takes the
// window over (and would leave it centred): a take-over after the move request asks again.
const ManagerCase I3AnnouncedFirst{
    "I3AnnouncedFirst", WindowManager::I3, nullptr, nullptr, false, true};
INSTANTIATE_TEST_SUITE_P(X11, UnderLateManager,
                         testing::Values(Herbstluftwm, I3, Enlightenment, I3AnnouncedFirst),
                         CaseName());

// The same with the manager running before the demo starts, for managers the first table cannot
// run: Enlightenment has no _NET_CLOSE_WINDOW (its own Close is its close box), and some
// seconds after it starts, where /proc/acpi exists and no acpid runs, it shows a dialog of its
// own that takes the focus. It would leave the client area at (0, 0) and the title bar above
// the screen.
class UnderRunningManager : public UnderLateManager {};

TEST_P(UnderRunningManager, PutsTheFramesCornerAtTheOrigin) {
  const ManagerCase& c = GetParam();
  const std::string missing = WindowManagerMissing(c.manager);
  if (!missing.empty()) GTEST_SKIP() << missing;
  XSessionSetup setup;
  setup.manager = c.manager;
  ASSERT_NO_FATAL_FAILURE(StartServer(setup));
  ASSERT_NO_FATAL_FAILURE(StartDemo(Plain));
  ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
  ExpectTheFramesCornerAtTheOrigin(c);
}

INSTANTIATE_TEST_SUITE_P(X11, UnderRunningManager, testing::Values(Enlightenment), CaseName());

struct FreshStartCase {
  const char* name;
  WindowManager manager;
  int starts;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const FreshStartCase& row, std::ostream* out) { *out << row.name; }
};

class BesideAStartingManager : public DemoOnX,
                               public testing::WithParamInterface<FreshStartCase> {};

// A session's start-up file starts the window manager and the programs one after the other,
// without waiting for either. Each start here is a fresh Xvfb and manager, the demo (plain and
// trail in turn) started 0.1 s after the manager; it must show a frame, have its frame's outer
// corner at (0, 0) once the manager has framed it, and still after 30 frames, keep running,
// close with status 0 and say nothing.
// NOTE: a manager that has announced itself but not yet taken the window in frames it only
// after the demo's move request reached the window: the demo must ask again, or the frame
// stays where the manager put it, the title bar often above the screen.
TEST_P(BesideAStartingManager, NeverDiesAndClosesQuietly) {
  const FreshStartCase& c = GetParam();
  for (int start = 1; start <= c.starts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start) + " of " + std::to_string(c.starts));
    XSessionSetup setup;
    setup.manager = c.manager;
    setup.wait_for_manager = false;
    ASSERT_NO_FATAL_FAILURE(StartServer(setup));
    std::this_thread::sleep_for(100ms);
    ASSERT_NO_FATAL_FAILURE(StartDemo(start % 2 == 1 ? Plain : Trail));
    ASSERT_NO_FATAL_FAILURE(WaitForAFrame());
    Display* x = session_.x;
    const Point origin{0, 0};
    EXPECT_TRUE(WaitUntil(
        [&] { return TopLevelOf(x, window_) != window_ && OuterCorner(x, window_) == origin; },
        StateDeadline))
        << "framed: " << (TopLevelOf(x, window_) != window_) << ", outer corner at "
        << OuterCorner(x, window_).x << ", " << OuterCorner(x, window_).y;
    // Half a second of frames: long past anything the manager does on taking the window in.
    EXPECT_TRUE(WaitForFramesToPass(30));
    EXPECT_EQ(OuterCorner(x, window_), origin)
        << "outer corner at " << OuterCorner(x, window_).x << ", " << OuterCorner(x, window_).y;
    SendCloseRequest(x, window_);
    EXPECT_EQ(WaitForExit(pid_, StateDeadline), 0);
    pid_ = -1;
    EXPECT_EQ(Errors(), "");
    StopXSession(session_);
    if (HasFailure()) break;
  }
}

// NOTE: under fluxbox, 8 to 9 of 10 such starts used to die at once (BadMatch in
// X_SetInputFocus: SDL gave the focus to a window fluxbox had not yet framed). 20 starts leave
// no room for a pass by luck (about 0.15^20) and take about a minute; the other managers,
// which never showed it, get a few starts each. bench/window_managers.sh counts 50 a manager.
INSTANTIATE_TEST_SUITE_P(X11, BesideAStartingManager,
                         testing::Values(FreshStartCase{"Fluxbox", WindowManager::Fluxbox, 20},
                                         FreshStartCase{"Openbox", WindowManager::Openbox, 4},
                                         FreshStartCase{"Xfwm4", WindowManager::Xfwm4, 4},
                                         FreshStartCase{"IceWm", WindowManager::IceWm, 4},
                                         FreshStartCase{"I3", WindowManager::I3, 4}),
                         CaseName());

}  // namespace
