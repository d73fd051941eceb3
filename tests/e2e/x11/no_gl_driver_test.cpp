// Where GL can only be software (no GPU device, or an X server such as Xvfb that offers no way
// to one), both demos show their window without ever loading a GL driver: the rasteriser and
// LLVM it would bring cost start-up time and memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/e2e/x11/x11_session.h"
#include "tests/support/case_names.h"

namespace {

// The libraries a GL context would map into the process.
constexpr const char* kGlLibraries[] = {"libGL",   "libEGL",  "libGLX",
                                        "libLLVM", "_dri.so", "libgallium"};

bool MachineHasGpuDevice() {
  namespace fs = std::filesystem;
  std::error_code error;
  return fs::exists("/dev/dri", error) || fs::exists("/dev/nvidiactl", error);
}

std::string PrivateDirectory() {
  std::string dir = (std::filesystem::temp_directory_path() / "zirkulon-dev-XXXXXX").string();
  return mkdtemp(dir.data()) ? dir : "";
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

// Runs the rest of the command line in a private mount namespace whose /dev also has a DRM
// render node (an empty file, which no driver can use): a GPU machine, as far as looking goes.
constexpr const char* kWithRenderNode = R"(set -e
host=$1; shift
mount --rbind /dev "$host"
mount -t tmpfs tmpfs /dev
for entry in "$host"/* "$host"/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=/dev/${entry##*/}
  if [ -L "$entry" ]; then cp -a "$entry" "$name"; continue; fi
  if [ -d "$entry" ]; then mkdir "$name"; else touch "$name"; fi
  mount --rbind "$entry" "$name"
done
mkdir /dev/dri
touch /dev/dri/renderD128
exec "$@")";

// Whether this process may make a mount namespace (root may; an ordinary user mostly not).
bool CanMakeMountNamespace() {
  return std::system("unshare -m --propagation private true 2>/dev/null") == 0;
}

struct ProgramCase {
  const char* name;
  const char* path;
  const char* title;
  bool render_node;  // run where a DRM render node exists
  friend void PrintTo(const ProgramCase& row, std::ostream* out) { *out << row.name; }
};

class NoGlDriver : public testing::TestWithParam<ProgramCase> {};

TEST_P(NoGlDriver, WhileTheWindowShows) {
  if (MachineHasGpuDevice()) GTEST_SKIP() << "this machine has a GPU device; GL may be real";
  const ProgramCase& c = GetParam();
  if (c.render_node && !CanMakeMountNamespace()) GTEST_SKIP() << "no mount namespace allowed";
  XSession session;
  std::string error;
  ASSERT_TRUE(StartXSession(session, false, error)) << error;
  const std::string host_dev = PrivateDirectory();
  const pid_t pid = c.render_node ? StartCommand({"unshare", "-m", "--propagation", "private", "sh",
                                                  "-c", kWithRenderNode, "sh", host_dev, c.path},
                                                 session.display, "/dev/null")
                                  : StartProgram(c.path, session.display, "/dev/null");
  EXPECT_NE(FindWindowByTitle(session.x, c.title, 20s), 0u) << "no window titled " << c.title;
  std::this_thread::sleep_for(300ms);  // a few frames presented
  EXPECT_EQ(MappedGlLibrary(pid), "");
  SignalProcess(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  StopXSession(session);
  std::filesystem::remove(host_dev);  // empty again: its mounts went with the namespace
}

INSTANTIATE_TEST_SUITE_P(
    X11, NoGlDriver,
    testing::Values(ProgramCase{"Plain", ZIRKULON_PLAIN, "Zirkulon", false},
                    ProgramCase{"Trail", ZIRKULON_TRAIL, "Zirkulon Trail", false},
                    ProgramCase{"PlainBesideARenderNode", ZIRKULON_PLAIN, "Zirkulon", true}),
    CaseName());

}  // namespace
