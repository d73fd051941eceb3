// On a machine without a GPU device, both demos show their window on Xvfb without ever loading
// a GL driver: the software rasteriser and LLVM it would bring cost start-up time and memory.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/case_names.h"
#include "tests/x11_session.h"

namespace {

// The libraries a GL context would map into the process.
constexpr const char* kGlLibraries[] = {"libGL",   "libEGL",  "libGLX",
                                        "libLLVM", "_dri.so", "libgallium"};

bool MachineHasGpuDevice() {
  namespace fs = std::filesystem;
  std::error_code error;
  return fs::exists("/dev/dri", error) || fs::exists("/dev/nvidiactl", error);
}

// The first mapped file of the process whose name holds a GL library's; empty if none.
std::string MappedGlLibrary(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : kGlLibraries) {
      if (line.find(library) != std::string::npos) return line.substr(line.find('/'));
    }
  }
  return "";
}

struct ProgramCase {
  const char* name;
  const char* path;
  const char* title;
  friend void PrintTo(const ProgramCase& row, std::ostream* out) { *out << row.name; }
};

class NoGlDriver : public testing::TestWithParam<ProgramCase> {};

TEST_P(NoGlDriver, WhileTheWindowShows) {
  if (MachineHasGpuDevice()) GTEST_SKIP() << "this machine has a GPU device; GL may be real";
  const ProgramCase& c = GetParam();
  XSession session;
  std::string error;
  ASSERT_TRUE(StartXSession(session, false, error)) << error;
  const pid_t pid = StartProgram(c.path, session.display, "/dev/null");
  EXPECT_NE(FindWindowByTitle(session.x, c.title, 20s), 0u) << "no window titled " << c.title;
  std::this_thread::sleep_for(300ms);  // a few frames presented
  EXPECT_EQ(MappedGlLibrary(pid), "");
  SignalProcess(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  StopXSession(session);
}

INSTANTIATE_TEST_SUITE_P(X11, NoGlDriver,
                         testing::Values(ProgramCase{"Plain", ZIRKULON_PLAIN, "Zirkulon"},
                                         ProgramCase{"Trail", ZIRKULON_TRAIL, "Zirkulon Trail"}),
                         CaseName());

}  // namespace
