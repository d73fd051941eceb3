// End-to-end tests of the Windows programs under Wine on a private Xvfb: the window as the user
// gets it, screenshots that are exact frames on both present paths (Direct3D 9 and GDI), GDI
// wherever Direct3D 9 cannot serve, a lost and reset device, the display gone, the scale that
// fits the screen, closing, start-up failures, and zirkulon-capture.exe. CTest runs each case in
// a process of its own; one Wine prefix serves the cases a process runs, and those that need a
// display of their own make their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "programs/demos.h"
#include "tests/e2e/wine/wine_session.h"
#include "tests/support/case_names.h"
#include "tests/support/exact_frames.h"
#include "tests/support/frame_catalogue.h"
#include "tests/support/png_screen.h"

namespace {

namespace fs = std::filesystem;

struct Demo {
  const char* exe;           // as it ships
  const char* testable_exe;  // built for the tests, which alone reads their controls
  const char* title;
  const DemoProgram* program;
  int first_settled_frame;  // the trail fills up in its first six frames
};

const Demo Plain{ZIRKULON_PLAIN_EXE, ZIRKULON_PLAIN_TESTABLE_EXE, "Zirkulon", &PlainDemo, 0};
const Demo Trail{ZIRKULON_TRAIL_EXE, ZIRKULON_TRAIL_TESTABLE_EXE, "Zirkulon Trail", &TrailDemo, 6};

// The demo as it ships, unless `settings` set a test control: then its build for the tests.
const char* ExeFor(const Demo& demo, const std::vector<std::string>& settings) {
  return SetsTestControl(settings) ? demo.testable_exe : demo.exe;
}

// Wine starts a program in a second or two, the first in a prefix's session a little longer:
// StateDeadline, far beyond that even on a machine many times over-committed.
constexpr auto WindowWait = std::chrono::duration_cast<std::chrono::seconds>(StateDeadline);
// A hang guard, not a timing check: StateDeadline, as a program's end under Wine (its Wine
// server told, its libraries let go) waits for the machine like any other state.
constexpr auto ExitWait = StateDeadline;

// How a program's end looks from here, for a failure's message: WaitForExit's status.
std::string HowItEnded(int status) {
  if (status == -1) return "it had not ended after the wait and was killed";
  if (status > 128) return "it was ended by signal " + std::to_string(status - 128);
  return "it exited with status " + std::to_string(status);
}

const std::unordered_map<std::uint64_t, int>& Frames(const Demo& demo) {
  return CachedSettledFrameIndex(*demo.program, demo.first_settled_frame);
}

// Whether `text` holds `part`.
bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What of a running process /proc shows: its resident memory, its threads, and the lines of its
// memory map that name Direct3D (d3d9.dll, wined3d), each file once.
struct ProcessFootprint {
  long resident_kb = 0;
  int threads = 0;
  std::string direct3d_maps;
};

ProcessFootprint FootprintOf(pid_t pid) {
  ProcessFootprint footprint;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) footprint.resident_kb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) footprint.threads = std::atoi(line.c_str() + 8);
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::string file = line.substr(std::min(line.size(), line.find('/')));
    const bool direct3d = Holds(file, "d3d9") || Holds(file, "wined3d");
    if (direct3d && !Holds(footprint.direct3d_maps, file)) footprint.direct3d_maps += file + " ";
  }
  return footprint;
}

// A file's whole text; empty when there is none.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Wine prefix and X server most cases share: made once a process, by the first case that
// needs it, since wineboot takes seconds; ended with the run (WineEnvironment).
WineSession* g_session = nullptr;
std::string g_session_error;  // why it could not be made, once that was tried

// Whether the shared session runs, made now if not yet; a case asserts it with g_session_error.
// NOTE: not made in a global set-up: GoogleTest reports every case as skipped where that fails,
// and a session that cannot start is a failure of each case that needs it.
bool SharedSessionStarted() {
  if (g_session == nullptr && g_session_error.empty()) {
    auto* session = new WineSession;
    std::string error;
    if (StartWineSession(*session, ZIRKULON_WINE, /*managed=*/true,
                         /*with_window_manager=*/true, error)) {
      g_session = session;
    } else {
      delete session;
      g_session_error = "the shared Wine session did not start: " + error;
    }
  }
  return g_session != nullptr;
}

class WineEnvironment : public testing::Environment {
 public:
  void TearDown() override {
    if (g_session == nullptr) return;
    StopWineSession(*g_session);
    delete g_session;
    g_session = nullptr;
  }
};

class WineDemo : public testing::Test {
 protected:
  void Start(const Demo& demo, const std::vector<std::string>& settings = {}) {
    if (own_session_ == nullptr) {
      ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
    }
    demo_ = &demo;
    pid_ = StartWindowsProgram(Session(), ExeFor(demo, settings), settings, ErrorsPath());
    ASSERT_GT(pid_, 0);
    window_ = FindWindowByTitle(X(), demo.title, WindowWait);
    if (window_ != 0u) return;
    // NOTE: a window that never came is told apart from a program that ended without one, whose
    // status is told.
    const bool running = StillRunning(pid_);
    const int status = running ? -1 : WaitForExit(pid_, std::chrono::milliseconds(1000));
    if (!running) pid_ = 0;
    FAIL() << "no window titled " << demo.title << " within " << WindowWait.count()
           << " s; the program "
           << (running ? std::string("still runs")
                       : "has ended with status " + std::to_string(status));
  }

  void TearDown() override {
    if (pid_ > 0) {
      SignalProcess(pid_, SIGKILL);
      WaitForExit(pid_, 5s);
    }
    // A failure says what the program said, where one was started.
    if (HasFailure() && (demo_ != nullptr || fs::exists(ErrorsPath()))) {
      std::printf("%s said on stderr: [%s]\n", demo_ ? demo_->exe : "the program",
                  Errors().c_str());
      if (!closed_.empty()) std::printf("asked to close, %s\n", closed_.c_str());
    }
    fs::remove(ErrorsPath());
  }

  // The session the demo runs in: the whole run's, unless a case made its own.
  WineSession& Session() const { return own_session_ ? *own_session_ : *g_session; }
  Display* X() const { return Session().x.x; }

  // Waits until the program has said `lines` lines on stderr; what it said.
  std::string WaitForLines(long lines) {
    const auto said = [&] {
      const std::string text = Errors();
      return std::count(text.begin(), text.end(), '\n');
    };
    for (int waited = 0; waited < 300 && said() < lines; ++waited) {
      std::this_thread::sleep_for(100ms);
    }
    return Errors();
  }

  int FrameShown() {
    const auto& frames = Frames(*demo_);
    const auto found = frames.find(HashScreen(Screenshot(X(), window_)));
    return found == frames.end() ? -1 : found->second;
  }

  void ExpectExactMovingFrames(int screenshots) {
    ::ExpectExactMovingFrames([this] { return FrameShown(); }, screenshots);
  }

  // Asks the window to close as a window manager's close box does; the exit status, with the
  // exit code Windows gave the program where its Wine server killed it as it ended.
  // NOTE: once a Wine program's Windows side has ended, its Wine server gives the Unix process
  // half a second to end too, then kills it (SIGKILL): its library destructors on a loaded
  // machine take that long (a 2 s destructor, preloaded, made "cmd /c exit 0" end with 137),
  // and its parent then sees 137 whatever the program returned. Another program asks Windows
  // for the exit code as the program ends.
  int Close() {
    const std::string told = ErrorsPath() + ".exit";
    const pid_t watcher =
        StartWindowsProgram(Session(), ZIRKULON_EXIT_CODE_EXE, {}, told, false, {demo_->title});
    const bool watching = WaitUntil(
        [&] { return Holds(FileText(told), "watching") || !StillRunning(watcher); }, StateDeadline);
    SendCloseRequest(X(), window_);
    int status = WaitForExit(pid_, ExitWait);
    pid_ = -1;
    WaitForExit(watcher, ExitWait);
    const std::string said = FileText(told);
    fs::remove(told);
    const std::size_t at = said.find("exit code ");
    unsigned long code = 0;
    const bool known = watching && at != std::string::npos &&
                       std::sscanf(said.c_str() + at, "exit code %lu", &code) == 1;
    closed_ = HowItEnded(status) + (known ? ", Windows exit code " + std::to_string(code)
                                          : ", no exit code from Windows: [" + said + "]");
    if (status == 128 + SIGKILL && known) status = static_cast<int>(code);
    return status;
  }

  // What the program wrote to stderr, its CR LF line ends as LF.
  std::string Errors() const {
    std::string text = FileText(ErrorsPath());
    std::erase(text, '\r');
    return text;
  }

  std::string ErrorsPath() const {
    return (fs::temp_directory_path() / ("zirkulon-wine-" + std::to_string(getpid()) + ".err"))
        .string();
  }

  const Demo* demo_ = nullptr;
  pid_t pid_ = -1;
  Window window_ = 0;
  WineSession* own_session_ = nullptr;
  std::string closed_;  // how the program ended after Close(), once it was asked
};

struct PathCase {
  const char* name;
  const Demo* demo;
  const char* present;  // ZIRKULON_WIN32_PRESENT: the present path allowed
  friend void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }
};

class WinePresentPath : public WineDemo, public testing::WithParamInterface<PathCase> {};

// Both paths, both demos: the window's size and limits, exact frames, and a clean close.
TEST_P(WinePresentPath, ShowsExactFramesInAFixedWindowAndClosesWithZero) {
  const PathCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, {std::string("ZIRKULON_WIN32_PRESENT=") + c.present}));
  EXPECT_EQ(WindowSize(X(), window_), (Size{640, 480}));
  const SizeHints hints = NormalSizeHints(X(), window_);
  EXPECT_EQ(hints.minimum, (Size{640, 480})) << "resizable";
  EXPECT_EQ(hints.maximum, (Size{640, 480})) << "resizable";
  // What Wine tells the window manager the window allows (Motif's functions: 4 move, 32 close;
  // 2 resize, 8 minimise, 16 maximise): a title bar and a close box only.
  const std::vector<long> motif = LongProperty(X(), window_, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 2u) << "no _MOTIF_WM_HINTS";
  EXPECT_EQ(motif[1], 4 | 32) << "functions beyond moving and closing";
  std::this_thread::sleep_for(1500ms);  // past the black screen and the trail's first frames
  ExpectExactMovingFrames(8);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Wine, WinePresentPath,
                         testing::Values(PathCase{"PlainDirect3D", &Plain, "direct3d"},
                                         PathCase{"TrailDirect3D", &Trail, "direct3d"},
                                         PathCase{"PlainGdi", &Plain, "gdi"},
                                         PathCase{"TrailGdi", &Trail, "gdi"}),
                         CaseName());

// What the program said its Direct3D 9 presents cost ("NAME: present path: PATH (Direct3D 9
// presents took N.N % of a core)"), as said; empty if it said none.
std::string ReportedCost(const std::string& said) {
  const std::string before = "presents took ", after = " % of a core";
  const std::size_t at = said.find(before);
  const std::size_t end = at == std::string::npos ? at : said.find(after, at);
  return end == std::string::npos ? "" : said.substr(at + before.size(), end - at - before.size());
}

// The programs' goal for a present, in tenths of a percent of a core: a Direct3D 9 path that
// costs more goes to GDI.
constexpr int CostlyPresentTenths = 30;

struct CostCase {
  const char* name;
  const Demo* demo;
  // Where not null, the figure the measurement finds (ZIRKULON_WIN32_PRESENT_COST, in tenths of
  // a percent) and the figure the program must report for it.
  const char* set_tenths;
  const char* reported;
  friend void PrintTo(const CostCase& row, std::ostream* out) { *out << row.name; }
};

class WineDirect3DCost : public WineDemo, public testing::WithParamInterface<CostCase> {};

// Where Direct3D 9 is tried (a graphics processor named; here a test control) but draws in
// software, as Wine's does here: the program measures what its Direct3D presents cost, says
// so, and goes on with GDI where that is more than 3.0 % of a core as said, with Direct3D 9
// where it is not; exact frames either way, and nothing of Direct3D 9 left after a move to GDI.
// NOTE: what Wine 10's software Direct3D 9 costs (2.5 to 5 % of a core) depends on the machine,
// so where it is measured, which path follows is not asked, only that it is the one the figure
// said calls for; the boundary is asked with the figure the test sets (and in win32_test).
TEST_P(WineDirect3DCost, GoesOnWithThePathItsReportedCostCallsFor) {
  const CostCase& c = GetParam();
  std::vector<std::string> settings{"ZIRKULON_WIN32_REPORT_PATH=1",
                                    "ZIRKULON_WIN32_TRY_DIRECT3D=1"};
  if (c.set_tenths) settings.push_back(std::string("ZIRKULON_WIN32_PRESENT_COST=") + c.set_tenths);
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, settings));
  // Past the measured presents, which begin once the device has started (slowly, the first time).
  for (int waited = 0; waited < 200 && ReportedCost(Errors()).empty(); ++waited) {
    std::this_thread::sleep_for(100ms);
  }
  const std::string said = Errors(), cost = ReportedCost(said);
  int whole = 0, tenth = 0;
  char end = 0;
  ASSERT_EQ(std::sscanf(cost.c_str(), "%d.%d%c", &whole, &tenth, &end), 2) << said;
  if (c.reported) {
    EXPECT_EQ(cost, c.reported) << "the figure set: " << c.set_tenths << " tenths";
  }
  const bool to_gdi = whole * 10 + tenth > CostlyPresentTenths;
  std::printf("Direct3D 9 presents took %s %% of a core: %s\n", cost.c_str(),
              to_gdi ? "GDI follows" : "Direct3D 9 stays");
  const std::string name = c.demo->program->name;
  EXPECT_EQ(said, name + ": present path: direct3d\n" + name +
                      ": present path: " + (to_gdi ? "gdi" : "direct3d") +
                      " (Direct3D 9 presents took " + cost + " % of a core)\n");
  ExpectExactMovingFrames(6);
  if (to_gdi) {
    EXPECT_EQ(FootprintOf(pid_).direct3d_maps, "") << "Direct3D 9 still loaded";
  }
  EXPECT_EQ(Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineDirect3DCost,
                         testing::Values(CostCase{"PlainMeasured", &Plain, nullptr, nullptr},
                                         CostCase{"TrailMeasured", &Trail, nullptr, nullptr},
                                         CostCase{"PlainAt30", &Plain, "30", "3.0"},
                                         CostCase{"TrailAt31", &Trail, "31", "3.1"}),
                         CaseName());

struct FallbackCase {
  const char* name;
  std::vector<std::string> settings;  // beyond ZIRKULON_WIN32_REPORT_PATH
  const char* reports;                // what the program says of its present paths
  friend void PrintTo(const FallbackCase& row, std::ostream* out) { *out << row.name; }
};

class WineGdiFallback : public WineDemo, public testing::WithParamInterface<FallbackCase> {};

// Wherever Direct3D 9 cannot show the screen (no d3d9.dll, no graphics processor, a reset that
// fails), GDI shows it: exact frames, a clean close, and nothing of Direct3D 9 in the process.
TEST_P(WineGdiFallback, ShowsExactFramesWithNothingOfDirect3DLeft) {
  const FallbackCase& c = GetParam();
  std::vector<std::string> settings = c.settings;
  settings.push_back("ZIRKULON_WIN32_REPORT_PATH=1");
  ASSERT_NO_FATAL_FAILURE(Start(Plain, settings));
  const std::string reports = c.reports;
  EXPECT_EQ(WaitForLines(std::count(reports.begin(), reports.end(), '\n')), reports);
  std::this_thread::sleep_for(500ms);
  ExpectExactMovingFrames(6);
  EXPECT_EQ(FootprintOf(pid_).direct3d_maps, "") << "Direct3D 9 loaded on the GDI path";
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Errors(), reports);
}

// Wine's DLL overrides: none of its .NET and HTML engines, as every Wine command of the tests,
// and here no d3d9.dll either.
const std::string WithoutD3d9 = "WINEDLLOVERRIDES=mscoree,mshtml,d3d9=";

INSTANTIATE_TEST_SUITE_P(
    Wine, WineGdiFallback,
    testing::Values(
        FallbackCase{"WithoutAGraphicsProcessor",
                     {},
                     "zirkulon: present path: gdi (no graphics processor)\n"},
        FallbackCase{"WithoutD3d9",
                     {WithoutD3d9, "ZIRKULON_WIN32_TRY_DIRECT3D=1"},
                     "zirkulon: present path: gdi (Direct3D 9 (d3d9.dll) cannot be loaded)\n"},
        FallbackCase{"WithoutD3d9GdiAsked",
                     {WithoutD3d9, "ZIRKULON_WIN32_PRESENT=gdi"},
                     "zirkulon: present path: gdi\n"},
        FallbackCase{"AfterAFailedReset",
                     {"ZIRKULON_WIN32_TRY_DIRECT3D=1", "ZIRKULON_WIN32_LOSE_DEVICE_AT=40",
                      "ZIRKULON_WIN32_RESET_FAILS=1"},
                     "zirkulon: present path: direct3d\n"
                     "zirkulon: present path: gdi (the Direct3D 9 device cannot be reset)\n"}),
    CaseName());

struct GoneCase {
  const char* name;
  std::vector<std::string> settings;  // beyond ZIRKULON_WIN32_REPORT_PATH
  const char* awaited;                // what the program says before the server goes
  const char* not_yet;                // what it must not have said by then, or null
  friend void PrintTo(const GoneCase& row, std::ostream* out) { *out << row.name; }
};

// Whether `line` is Xlib's report of a broken connection: Wine's X11 driver leaves a lost
// connection to Xlib, whose handler ends the process with status 1 after it.
bool XlibReport(const std::string& line) {
  return line.rfind("XIO:", 0) == 0 || line.rfind("      after ", 0) == 0 ||
         line.rfind("X connection to ", 0) == 0;
}

// The lines of `text` that are the program's own for the user: neither Xlib's reports nor the
// tests' report of the present path.
std::vector<std::string> UserLines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!XlibReport(line) && !Holds(line, ": present path: ")) lines.push_back(line);
  }
  return lines;
}

class WineDisplayGone : public testing::TestWithParam<GoneCase> {};

// The X server goes away under a running demo, on a prefix and server of its own: during the
// Direct3D 9 measurement, after it, and on the GDI path chosen at once where no graphics
// processor is named, a second after the window shows (where the measurement used to run). The
// program ends with status 1 and one line (Wine's X11 driver ends it with its own; where
// Direct3D 9 was loaded, Xlib may report its connection's end too), well inside the time limit,
// never hanging there.
TEST_P(WineDisplayGone, ProgramEndsWithOneWhenTheXServerGoesAway) {
  const GoneCase& c = GetParam();
  WineSession session;
  std::string error;
  ASSERT_TRUE(StartWineSession(session, ZIRKULON_WINE, /*managed=*/true,
                               /*with_window_manager=*/false, error))
      << error;
  const std::string said = session.prefix + ".err";
  std::vector<std::string> settings = c.settings;
  settings.push_back("ZIRKULON_WIN32_REPORT_PATH=1");
  const pid_t pid = StartWindowsProgram(session, ExeFor(Plain, settings), settings, said);
  ASSERT_NE(FindWindowByTitle(session.x.x, Plain.title, WindowWait), 0u);
  const auto awaited = [&] { return Holds(FileText(said), c.awaited); };
  for (int waited = 0; waited < 200 && !awaited(); ++waited) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(awaited()) << "never said " << c.awaited << ": " << FileText(said);
  std::this_thread::sleep_for(1s);
  if (c.not_yet != nullptr) {
    ASSERT_FALSE(Holds(FileText(said), c.not_yet)) << "too late: " << FileText(said);
  }
  const std::size_t reports = FileText(said).size();
  StopXSession(session.x);  // our connection first, then the server
  const int status = WaitForExit(pid, ExitWait);
  if (status < 0) SignalProcess(pid, SIGKILL), WaitForExit(pid, 5s);
  std::string after = FileText(said).substr(reports);
  std::erase(after, '\r');
  EXPECT_EQ(status, 1) << "it said: " << FileText(said);
  // NOTE: Xlib may report the end of the program's X connections (Wine's X11 driver's, Direct3D
  // 9's GL's) beside the program's line, or end the process with its report before the program
  // can say anything: one line of the program's own, or Xlib's report alone.
  const std::vector<std::string> own = UserLines(after);
  EXPECT_TRUE((own.size() == 1 && own[0].rfind("zirkulon: ", 0) == 0) ||
              (own.empty() && !after.empty()))
      << "not one line: [" << after << "] after " << FileText(said);
  fs::remove(said);
  StopWineSession(session);
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WineDisplayGone,
    testing::Values(GoneCase{"AfterTheDirect3DMeasurement",
                             {"ZIRKULON_WIN32_TRY_DIRECT3D=1"},
                             "presents took",
                             nullptr},
                    GoneCase{"OnGdiWithoutAGraphicsProcessor", {}, "present path: gdi", nullptr}),
    CaseName());

// NOTE: on demand only (--gtest_also_run_disabled_tests): Wine's own Direct3D, tried here on
// its software renderer, where the program never tries it by itself, sometimes hangs when the X
// server goes away while it draws (one run in four under Wine 8 here; the program as it was,
// with Direct3D 9 made before the window, hung in four of four under Wine 10, this one in none
// of six), which is Wine's fault, not the program's.
INSTANTIATE_TEST_SUITE_P(DISABLED_Wine, WineDisplayGone,
                         testing::Values(GoneCase{"DuringTheDirect3DMeasurement",
                                                  {"ZIRKULON_WIN32_TRY_DIRECT3D=1"},
                                                  "present path: direct3d",
                                                  "presents took"}),
                         CaseName());

// The moments of the start-up, from the process's start to its first frame, at which the X
// server goes away: a spread of short delays for the earliest (nothing of the program shows yet,
// and the assertion holds at any moment), then the states the program shows as it goes.
enum class StartMoment {
  AfterADelay,          // `delay` after the process started
  ImageMapped,          // Windows' loader has mapped the program's image into the process
  DisplayDriverLoaded,  // Wine's X11 driver is loaded into it
  WindowMade,           // its window exists on the X server, not yet shown
  WindowShown,
  Direct3DMeasuring,  // the device is made and its presents are being measured
  FirstFrameShown,    // a frame of the demo is on the screen
};

struct StartGoneCase {
  const char* name;
  StartMoment moment;
  std::chrono::milliseconds delay;    // for AfterADelay
  std::vector<std::string> settings;  // the program's environment
  friend void PrintTo(const StartGoneCase& row, std::ostream* out) { *out << row.name; }
};

// Whether the process's memory map names a file whose path holds `part`.
bool MapsHold(pid_t pid, const std::string& part) {
  return Holds(FileText("/proc/" + std::to_string(pid) + "/maps"), part);
}

class WineStartUpDisplayGone : public testing::TestWithParam<StartGoneCase> {};

// The X server goes away during the start-up, on a prefix and server of its own: the program
// ends with status 1 well inside the time limit, never hanging and never ending with 0 as after
// a close; it says one line, "cannot open ..." or "lost the display: ...", unless Xlib has
// already ended it with its own report of the broken connection.
TEST_P(WineStartUpDisplayGone, ProgramEndsWithOne) {
  const StartGoneCase& c = GetParam();
  WineSession session;
  std::string error;
  ASSERT_TRUE(StartWineSession(session, ZIRKULON_WINE, /*managed=*/true,
                               /*with_window_manager=*/false, error))
      << error;
  const std::string said = session.prefix + ".err";
  const std::string exe = ExeFor(Plain, c.settings);
  const pid_t pid = StartWindowsProgram(session, exe, c.settings, said);
  EXPECT_GT(pid, 0);
  const std::string image = fs::path(exe).filename().string();
  Display* x = session.x.x;
  const auto reached = [&]() -> bool {
    switch (c.moment) {
      case StartMoment::AfterADelay:
        return true;
      case StartMoment::ImageMapped:
        return MapsHold(pid, image);
      case StartMoment::DisplayDriverLoaded:
        return MapsHold(pid, "winex11");
      case StartMoment::WindowMade:
        return FindWindowByTitle(x, Plain.title, 0ms, /*viewable=*/false) != 0;
      case StartMoment::WindowShown:
        return FindWindowByTitle(x, Plain.title, 0ms) != 0;
      case StartMoment::Direct3DMeasuring:
        return Holds(FileText(said), "present path: direct3d");
      case StartMoment::FirstFrameShown: {
        const Window window = FindWindowByTitle(x, Plain.title, 0ms);
        return window != 0 && Frames(Plain).contains(HashScreen(Screenshot(x, window)));
      }
    }
    return false;
  };
  if (c.moment == StartMoment::AfterADelay) std::this_thread::sleep_for(c.delay);
  const bool there = WaitUntil([&] { return reached() || !StillRunning(pid); }, WindowWait);
  const bool running = StillRunning(pid);
  const std::size_t before = FileText(said).size();
  StopXSession(session.x);  // our connection first, then the server
  const int status = WaitForExit(pid, ExitWait);
  const std::string text = FileText(said);
  std::string after = text.substr(before);
  std::erase(after, '\r');
  const std::vector<std::string> lines = UserLines(after);
  // NOTE: checked, not asserted, so that the session below is always stopped.
  if (!there || !running) {
    ADD_FAILURE() << "the program " << (running ? "never got there" : "had ended")
                  << " before the server went: [" << text << "]";
  } else {
    EXPECT_EQ(status, 1) << (status < 0 ? "still running; " : "") << "it said: [" << text << "]";
    EXPECT_LE(lines.size(), 1u) << "more than one line: [" << after << "]";
    EXPECT_TRUE(!lines.empty() || Holds(after, "X connection to ") || Holds(after, "XIO:"))
        << "said nothing: [" << text << "]";
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.rfind("zirkulon: cannot open ", 0) == 0 ||
                  line.rfind("zirkulon: lost the display: ", 0) == 0)
          << line;
    }
  }
  fs::remove(said);
  StopWineSession(session);
}

const std::vector<std::string> TryDirect3D{"ZIRKULON_WIN32_TRY_DIRECT3D=1",
                                           "ZIRKULON_WIN32_REPORT_PATH=1"};

INSTANTIATE_TEST_SUITE_P(
    Wine, WineStartUpDisplayGone,
    testing::Values(StartGoneCase{"AtTheStart", StartMoment::AfterADelay, 0ms, {}},
                    StartGoneCase{"After200ms", StartMoment::AfterADelay, 200ms, {}},
                    StartGoneCase{"After500ms", StartMoment::AfterADelay, 500ms, {}},
                    StartGoneCase{"WhenTheImageIsMapped", StartMoment::ImageMapped, 0ms, {}},
                    StartGoneCase{
                        "WhenTheDisplayDriverIsLoaded", StartMoment::DisplayDriverLoaded, 0ms, {}},
                    StartGoneCase{"WhenTheWindowIsMade", StartMoment::WindowMade, 0ms, {}},
                    StartGoneCase{"WhenTheWindowShows", StartMoment::WindowShown, 0ms, {}},
                    StartGoneCase{"DuringTheDirect3DMeasurement", StartMoment::Direct3DMeasuring,
                                  0ms, TryDirect3D},
                    StartGoneCase{"AfterTheFirstFrame", StartMoment::FirstFrameShown, 0ms, {}}),
    CaseName());

// The backend's own window tests (tests/win32_window_test.cpp), which need a display: run on
// the session's X server, they pass, and a failure shows what they said.
TEST(WineWindowOperations, PassOnTheSessionsDisplay) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  const std::string said = (fs::path(g_session->prefix) / "window-test.txt").string();
  const std::vector<std::string> argv{"sh", "-c",
                                      WineShellCommand(*g_session) + " '" +
                                          ZIRKULON_WIN32_WINDOW_TEST_EXE + "' > '" + said +
                                          "' 2>&1"};
  EXPECT_EQ(WaitForExit(StartCommand(argv, g_session->x.display, "/dev/null"), ExitWait), 0)
      << FileText(said);
}

// Where Wine draws the window's frame itself, its X window is the whole outer window: the outer
// corner is at the desktop's origin, with title bar and borders around the 640 x 480 client area.
TEST_F(WineDemo, OuterCornerAtTheOriginWhereWineDrawsTheFrame) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  ASSERT_TRUE(SetWineManaged(*g_session, false));
  Start(Plain);
  ASSERT_TRUE(SetWineManaged(*g_session, true));
  ASSERT_NE(window_, 0u);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(RootPosition(X(), TopLevelOf(X(), window_)), (Point{0, 0}));
  const Size outer = WindowSize(X(), window_);
  EXPECT_GT(outer.width, 640);
  EXPECT_GT(outer.height, 480 + outer.width - 640) << "no title bar above the client area";
  EXPECT_EQ(Close(), 0);
}

// Moved, covered and uncovered: the trail goes on intact, repainted from the back buffer.
TEST_F(WineDemo, TrailSurvivesMovingAndCovering) {
  ASSERT_NO_FATAL_FAILURE(Start(Trail));
  std::this_thread::sleep_for(1000ms);
  MoveWindow(X(), window_, 300, 200);
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(RootPosition(X(), TopLevelOf(X(), window_)), (Point{0, 0})) << "not moved";
  const Point client = RootPosition(X(), window_);
  const Window cover = Cover(X(), client.x, client.y, 640, 480);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(FrameShown(), -1) << "the cover did not cover the window";
  DestroyWindow(X(), cover);
  std::this_thread::sleep_for(300ms);
  ExpectExactMovingFrames(6);
  EXPECT_EQ(Close(), 0);
}

// Another program makes the client area larger than the screen (SetWindowPos), in both
// directions or in one: on both paths the screen stays 1:1 at the client area's top-left corner,
// exact, and the rest of the client area is black, with no stretched copy of the screen left
// anywhere.
struct LargerCase {
  const char* name;
  const Demo* demo;
  const char* present;  // ZIRKULON_WIN32_PRESENT
  Size client;          // what the other program asks for
  friend void PrintTo(const LargerCase& row, std::ostream* out) { *out << row.name; }
};

class WineLargerWindow : public WineDemo, public testing::WithParamInterface<LargerCase> {};

TEST_P(WineLargerWindow, ShowsTheScreenOneToOneWithTheRestBlack) {
  const LargerCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(*c.demo, {std::string("ZIRKULON_WIN32_PRESENT=") + c.present}));
  std::this_thread::sleep_for(1500ms);
  const std::string said =
      (fs::temp_directory_path() / ("zirkulon-wine-resize-" + std::to_string(getpid()) + ".err"))
          .string();
  const pid_t resize = StartWindowsProgram(
      *g_session, ZIRKULON_RESIZE_WINDOW_EXE, {}, said, false,
      {"--client", c.demo->title, std::to_string(c.client.width), std::to_string(c.client.height)});
  ASSERT_EQ(WaitForExit(resize, ExitWait), 0) << FileText(said);
  fs::remove(said);
  std::this_thread::sleep_for(1s);
  const Size client = WindowSize(X(), window_);
  ASSERT_EQ(client, c.client);
  ExpectExactMovingFrames(4);
  const auto stray = [](const std::vector<Pixel>& pixels) {
    return std::count_if(pixels.begin(), pixels.end(), [](Pixel p) { return (p & 0xFFFFFF) != 0; });
  };
  if (client.width > 640) {
    EXPECT_EQ(stray(Screenshot(X(), window_, 640, 0, client.width - 640, client.height)), 0)
        << "beside the screen";
  }
  if (client.height > 480) {
    EXPECT_EQ(stray(Screenshot(X(), window_, 0, 480, 640, client.height - 480)), 0)
        << "below the screen";
  }
  EXPECT_EQ(Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WineLargerWindow,
    testing::Values(LargerCase{"TrailDirect3D", &Trail, "direct3d", {900, 700}},
                    LargerCase{"TrailGdi", &Trail, "gdi", {900, 700}},
                    LargerCase{"TrailDirect3DWiderOnly", &Trail, "direct3d", {900, 480}},
                    LargerCase{"TrailGdiWiderOnly", &Trail, "gdi", {900, 480}},
                    LargerCase{"TrailDirect3DTallerOnly", &Trail, "direct3d", {640, 700}},
                    LargerCase{"TrailGdiTallerOnly", &Trail, "gdi", {640, 700}}),
    CaseName());

// At a monitor scale of N x 100 % (Wine's LogPixels of the prefix: 96 is 100 %, 192 is 200 %)
// the client area is 640S x 480S device pixels and each screen pixel an exact S x S block, S the
// largest whole scale up to N whose window fits the screen (at least 1): on a display of its
// own, of the size each row names.
struct ScaleCase {
  const char* name;
  const char* screen;  // Xvfb's, WIDTHxHEIGHTxDEPTH
  int dots_per_inch;
  int scale;
  // Where not null, Direct3D 9 is tried (ZIRKULON_WIN32_TRY_DIRECT3D) and the program must say
  // this of its present path, and nothing more.
  const char* reports;
  friend void PrintTo(const ScaleCase& row, std::ostream* out) { *out << row.name; }
};

class WineScale : public WineDemo, public testing::WithParamInterface<ScaleCase> {
 protected:
  void TearDown() override {
    WineDemo::TearDown();
    StopWineSession(session_);
  }
  // The frame a screenshot of blocks shows; -1 where a block is not one colour or the picture
  // no frame.
  int FrameShownInBlocks(int scale) {
    const std::vector<Pixel> screen = ScreenFromBlocks(
        Screenshot(X(), window_, 0, 0, ScreenWidth * scale, ScreenHeight * scale), scale);
    const auto found =
        screen.empty() ? Frames(*demo_).end() : Frames(*demo_).find(HashScreen(screen));
    return found == Frames(*demo_).end() ? -1 : found->second;
  }
  WineSession session_;
};

TEST_P(WineScale, ShowsEachScreenPixelAsAnExactBlockAtTheScaleThatFits) {
  const ScaleCase& c = GetParam();
  XSessionSetup setup;
  setup.screens = {c.screen};
  setup.manager = WindowManager::Openbox;
  std::string error;
  ASSERT_TRUE(StartWineSession(session_, ZIRKULON_WINE, /*managed=*/true, setup, error)) << error;
  own_session_ = &session_;
  ASSERT_TRUE(SetWineLogPixels(session_, c.dots_per_inch, error)) << error;
  const std::vector<std::string> tried{"ZIRKULON_WIN32_TRY_DIRECT3D=1",
                                       "ZIRKULON_WIN32_REPORT_PATH=1"};
  ASSERT_NO_FATAL_FAILURE(Start(Plain, c.reports ? tried : std::vector<std::string>{}));
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(WindowSize(X(), window_), (Size{640 * c.scale, 480 * c.scale}))
      << c.dots_per_inch << " DPI on " << c.screen;
  // NOTE: on screen whole, as X reads only what it shows: the window manager may have placed a
  // large client area partly off the screen.
  MoveWindow(X(), window_, 0, 0);
  std::this_thread::sleep_for(300ms);
  ::ExpectExactMovingFrames([&] { return FrameShownInBlocks(c.scale); }, 6);
  EXPECT_EQ(Close(), 0);
  if (c.reports) {
    EXPECT_EQ(Errors(), c.reports);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WineScale,
    testing::Values(ScaleCase{"At100Percent", "1280x1024x24", 96, 1, nullptr},
                    ScaleCase{"At200Percent", "2560x1600x24", 192, 2, nullptr},
                    ScaleCase{"At300Percent", "2560x1600x24", 288, 3, nullptr},
                    ScaleCase{"At300PercentOn1280x1024", "1280x1024x24", 288, 1, nullptr},
                    ScaleCase{"At200PercentOn1366x768", "1366x768x24", 192, 1, nullptr},
                    // Direct3D 9 would show the blocks filtered on a machine with a GPU.
                    ScaleCase{"At200PercentDirect3DTried", "2560x1600x24", 192, 2,
                              "zirkulon: present path: gdi (a scaled screen)\n"}),
    CaseName());

// A device lost for a while and then reset: drawing went on in memory, and the first present
// after the reset shows the whole frame, not only what changed since the last present.
class WineDeviceLoss : public WineDemo, public testing::WithParamInterface<const Demo*> {};

TEST_P(WineDeviceLoss, FramesAreExactAfterALostAndResetDevice) {
  ASSERT_NO_FATAL_FAILURE(
      Start(*GetParam(), {"ZIRKULON_WIN32_PRESENT=direct3d", "ZIRKULON_WIN32_LOSE_DEVICE_AT=40"}));
  std::this_thread::sleep_for(2500ms);  // presents 40 to 70 lost, then the reset
  ExpectExactMovingFrames(8);
  EXPECT_EQ(Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineDeviceLoss, testing::Values(&Plain, &Trail),
                         [](const testing::TestParamInfo<const Demo*>& row) {
                           return std::string(row.param == &Plain ? "Plain" : "Trail");
                         });

// No way to show the screen: one line on stderr, status 1, and the window gone.
TEST_F(WineDemo, StartUpFailureSaysWhyInOneLineAndExitsOne) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  for (const Demo* demo : {&Plain, &Trail}) {
    const pid_t pid =
        StartWindowsProgram(*g_session, demo->exe, {"ZIRKULON_WIN32_PRESENT=none"}, ErrorsPath());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, ExitWait), 1) << demo->exe;
    std::ifstream in(ErrorsPath());
    std::string line, rest;
    std::getline(in, line);
    EXPECT_FALSE(std::getline(in, rest)) << "more than one line: " << rest;
    const std::string name = demo->program->name;
    EXPECT_EQ(line.rfind(name + ": cannot open the screen: ", 0), 0u) << line;
    EXPECT_EQ(FindWindowByTitle(X(), demo->title, 200ms), 0u) << "a window was left behind";
  }
}

// Started as from Explorer, with no standard error: the same line in a message box, titled
// with the program's name, once the window is gone; closing the box ends the program with
// status 1.
TEST_F(WineDemo, StartUpFailureWithoutStandardErrorShowsAMessageBox) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  const pid_t pid = StartWindowsProgram(*g_session, Trail.exe, {"ZIRKULON_WIN32_PRESENT=none"},
                                        ErrorsPath(), /*as_from_explorer=*/true);
  ASSERT_GT(pid, 0);
  const Window box = FindWindowByTitle(X(), "zirkulon-trail", WindowWait);
  ASSERT_NE(box, 0u) << "no message box";
  EXPECT_EQ(FindWindowByTitle(X(), Trail.title, 0ms), 0u) << "the demo's window was left behind";
  const std::string words = (fs::path(g_session->prefix) / "box-words.txt").string();
  const std::vector<std::string> read{"sh", "-c",
                                      WineShellCommand(*g_session) + " '" +
                                          ZIRKULON_WINDOW_TEXT_EXE + "' zirkulon-trail > '" +
                                          words + "'"};
  EXPECT_EQ(WaitForExit(StartCommand(read, g_session->x.display, "/dev/null"), ExitWait), 0);
  std::string said = FileText(words);
  std::erase(said, '\r');
  EXPECT_EQ(said, "zirkulon-trail: cannot open the screen: no way to show the screen is allowed\n");
  SendCloseRequest(X(), box);
  EXPECT_EQ(WaitForExit(pid, ExitWait), 1);
  EXPECT_EQ(Errors(), "");
}

// zirkulon-capture.exe writes its PNG files through Windows' own encoder: they hold exactly
// the frames the in-memory backend computes here; a second run refuses to overwrite them, and
// one with --force replaces them, leaving nothing else behind.
TEST(WineCapture, WritesExactFramesAndKeepsExistingFiles) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  const fs::path dir = fs::path(g_session->prefix) / "capture";
  fs::create_directories(dir);
  const std::string errors = (dir / "errors.txt").string();
  constexpr int Frame = 40;
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    std::vector<std::string> arguments{"--frames", std::to_string(Frame), "--output", dir.string(),
                                       demo->name};
    const auto capture = [&] {
      return WaitForExit(
          StartWindowsProgram(*g_session, ZIRKULON_CAPTURE_EXE, {}, errors, false, arguments),
          ExitWait);
    };
    ASSERT_EQ(capture(), 0) << demo->name << " said: " << FileText(errors);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%05d.png", demo->name, Frame);
    const std::vector<Pixel> pixels = DecodePngScreen(dir / name);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(ScreenPixelCount)) << name;
    EXPECT_EQ(HashScreen(pixels), FrameHashes(*demo, Frame + 1)[Frame]) << name;
    EXPECT_EQ(capture(), 1) << "overwrote " << name << ", saying: " << FileText(errors);
    arguments.insert(arguments.end() - 1, "--force");
    ASSERT_EQ(capture(), 0) << "did not replace " << name << ", saying: " << FileText(errors);
    EXPECT_EQ(HashScreen(DecodePngScreen(dir / name)), FrameHashes(*demo, Frame + 1)[Frame])
        << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3)
      << "two pictures and the errors, no temporary or kept-aside file";
}

// Any file name a Windows user may have: Japanese and emoji directory names, made if missing,
// and a long-form \\?\ path with backslashes, each holding the exact frame afterwards.
TEST(WineCapture, WritesIntoUnicodeAndLongFormPaths) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  const fs::path base = fs::path(g_session->prefix) / "capture-names";
  fs::create_directories(base);
  const std::string errors = (base / "errors.txt").string();
  std::string long_form = "\\\\?\\Z:" + (base / "長い名前").string();
  std::replace(long_form.begin(), long_form.end(), '/', '\\');
  constexpr int Frame = 12;
  const struct {
    std::string output;  // as given to --output
    fs::path made;       // the directory it names, here
  } cases[] = {{(base / "ショット-日本").string(), base / "ショット-日本"},
               {(base / "📸" / "frames").string(), base / "📸" / "frames"},
               {long_form, base / "長い名前"}};
  for (const auto& c : cases) {
    // NOTE: Wine reads our command line in the locale's character set.
    const pid_t capture =
        StartWindowsProgram(*g_session, ZIRKULON_CAPTURE_EXE, {"LANG=C.UTF-8"}, errors, false,
                            {"--frames", std::to_string(Frame), "--output", c.output, "zirkulon"});
    ASSERT_EQ(WaitForExit(capture, ExitWait), 0) << c.output << ": " << FileText(errors);
    const fs::path png = c.made / "zirkulon-00012.png";
    ASSERT_TRUE(fs::exists(png)) << png;
    EXPECT_EQ(HashScreen(DecodePngScreen(png)), FrameHashes(PlainDemo, Frame + 1)[Frame]) << png;
  }
}

// An --output that no directory can be made at: one line naming the path as the user gave it,
// and status 1.
struct UnmakeableOutput {
  const char* name;
  const char* output;  // as given to --output
  const char* said;    // the start of the line
  friend void PrintTo(const UnmakeableOutput& row, std::ostream* out) { *out << row.name; }
};

class WineCaptureRefuses : public testing::TestWithParam<UnmakeableOutput> {};

TEST_P(WineCaptureRefuses, AnOutputThatCannotBeADirectory) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  const UnmakeableOutput& c = GetParam();
  const fs::path base = fs::path(g_session->prefix) / "capture-refused";
  fs::create_directories(base);
  const std::string errors = (base / "errors.txt").string();
  const std::vector<std::string> arguments{"--output", c.output, "zirkulon"};
  EXPECT_EQ(WaitForExit(
                StartWindowsProgram(*g_session, ZIRKULON_CAPTURE_EXE, {}, errors, false, arguments),
                ExitWait),
            1);
  std::string said = FileText(errors);
  std::erase(said, '\r');
  EXPECT_EQ(said.rfind(std::string("zirkulon-capture: ") + c.said, 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Paths the device, long-form and share roots of Windows lead with, whose parents are no
// directories to make.
INSTANTIATE_TEST_SUITE_P(
    WineCapture, WineCaptureRefuses,
    testing::Values(
        UnmakeableOutput{"TheNulDevice", "\\\\.\\NUL",
                         "output \\\\.\\NUL is a device, not a directory"},
        UnmakeableOutput{"TheNulDeviceWithASlashAfter", "\\\\.\\NUL\\",
                         "output \\\\.\\NUL\\ is a device, not a directory"},
        UnmakeableOutput{"InsideTheNulDevice", "\\\\.\\NUL\\frames",
                         "cannot make output directory \\\\.\\NUL\\frames: "},
        UnmakeableOutput{"OnAVolumeNobodyHas",
                         "\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\frames",
                         "cannot make output directory "
                         "\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\frames: "},
        UnmakeableOutput{"OnALongFormShareNobodyServes", "\\\\?\\UNC\\nobody\\share\\frames",
                         "cannot make output directory \\\\?\\UNC\\nobody\\share\\frames: "},
        UnmakeableOutput{"OnAShareNobodyServes", "\\\\nobody\\share\\frames",
                         "cannot make output directory \\\\nobody\\share\\frames: "}),
    CaseName());

// The Windows build's help offers only what it can do: no animated WebP.
TEST(WineCapture, HelpListsOnlyWhatTheWindowsBuildDoes) {
  ASSERT_TRUE(SharedSessionStarted()) << g_session_error;
  const std::string out = (fs::path(g_session->prefix) / "help.txt").string();
  const std::vector<std::string> argv{
      "sh", "-c",
      WineShellCommand(*g_session) + " '" + ZIRKULON_CAPTURE_EXE + "' --help > '" + out + "'"};
  ASSERT_EQ(WaitForExit(StartCommand(argv, g_session->x.display, "/dev/null"), ExitWait), 0);
  const std::string help = FileText(out);
  EXPECT_NE(help.find("--frames"), std::string::npos) << help;
  EXPECT_NE(help.find("--raw"), std::string::npos) << help;
  EXPECT_EQ(help.find("--animation"), std::string::npos) << help;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new WineEnvironment);
  return RUN_ALL_TESTS();
}
