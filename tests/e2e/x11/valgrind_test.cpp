// Each program under valgrind's memcheck on Xvfb for a few hundred frames, then closed as a
// user closes it: no memory errors, no leaks from our code, exit status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "tests/e2e/x11/x11_session.h"
#include "tests/support/case_names.h"

namespace {

namespace fs = std::filesystem;

// Valgrind's exit status when it found errors, unlike any status of the programs.
constexpr int ValgrindFoundErrors = 99;

struct Program {
  const char* name;
  const char* path;
  const char* title;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const Program& row, std::ostream* out) { *out << row.name; }
};

class UnderValgrind : public testing::TestWithParam<Program> {};

TEST_P(UnderValgrind, RunsAndClosesCleanly) {
  const Program& program = GetParam();
  XSession session;
  std::string error;
  ASSERT_TRUE(StartXSession(session, false, error)) << error;
  const fs::path log =
      fs::temp_directory_path() / ("zirkulon-memcheck-" + std::to_string(getpid()));
  const pid_t pid = StartCommand(
      {"valgrind", "--error-exitcode=" + std::to_string(ValgrindFoundErrors), "--leak-check=full",
       "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
       "--suppressions=" ZIRKULON_VALGRIND_SUPPRESSIONS, program.path},
      session.display, log.string());
  const Window window = FindWindowByTitle(session.x, program.title, 120s);
  EXPECT_NE(window, 0u) << "no window under valgrind";
  std::this_thread::sleep_for(6s);  // some hundreds of frames, even slowed down
  if (window != 0) SendCloseRequest(session.x, window);
  const int status = WaitForExit(pid, 120s);
  std::ifstream in(log);
  std::ostringstream report;
  report << in.rdbuf();
  EXPECT_EQ(status, 0) << report.str();
  fs::remove(log);
  StopXSession(session);
}

INSTANTIATE_TEST_SUITE_P(Memcheck, UnderValgrind,
                         testing::Values(Program{"Plain", ZIRKULON_PLAIN, "Zirkulon"},
                                         Program{"Trail", ZIRKULON_TRAIL, "Zirkulon Trail"}),
                         CaseName());

}  // namespace
