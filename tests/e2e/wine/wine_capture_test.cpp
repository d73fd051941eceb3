// zirkulon-capture.exe under Wine against the Linux zirkulon-capture of the same sources: the
// same frames must give the same PNG bytes, and a raw reader closing its pipe must end the
// Windows run as it ends the Linux one. Each case runs in its own Wine prefix and Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/wine/wine_session.h"

namespace {

namespace fs = std::filesystem;

// The whole capture of a cycle takes seconds; Wine's first start in a prefix takes longer.
constexpr auto CaptureWait = 120s;

// A file's whole contents; empty when there is none.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Quotes `text` for sh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class WineCaptureTool : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartWineSession(session_, ZIRKULON_WINE, /*managed=*/true,
                                 /*with_window_manager=*/false, error))
        << error;
    work_ = fs::path(session_.prefix) / "work";
    fs::create_directories(work_);
  }
  void TearDown() override { StopWineSession(session_); }

  // The shell words that run zirkulon-capture.exe in the session's prefix.
  std::string WindowsCapture(const std::string& arguments) const {
    return WineShellCommand(session_) + " " + Quoted(ZIRKULON_CAPTURE_EXE) + " " + arguments;
  }

  // Runs a shell command line on the session's display; its exit status, what it said on
  // stderr in `said`.
  int Shell(const std::string& command, std::string& said) const {
    const fs::path errors = work_ / "shell-errors.txt";
    const int status = WaitForExit(
        StartCommand({"sh", "-c", command}, session_.x.display, errors.string()), CaptureWait);
    said = FileText(errors);
    return status;
  }

  WineSession session_;
  fs::path work_;
};

// Every frame of a whole cycle of both demos: the Windows tool's file is the Linux tool's,
// byte for byte.
TEST_F(WineCaptureTool, WritesTheSamePngBytesAsTheLinuxTool) {
  constexpr int CycleFrames = 256;
  for (const char* demo : {"zirkulon", "zirkulon-trail"}) {
    const fs::path linux_dir = work_ / "linux", windows_dir = work_ / "windows";
    const std::string frames = " --frames 0-" + std::to_string(CycleFrames - 1) + " ";
    std::string said;
    ASSERT_EQ(
        Shell(Quoted(ZIRKULON_CAPTURE) + frames + "--output " + Quoted(linux_dir) + " " + demo,
              said),
        0)
        << said;
    ASSERT_EQ(Shell(WindowsCapture(frames + "--output " + Quoted(windows_dir) + " " + demo), said),
              0)
        << said;
    int differing = 0;
    std::string first_differing;
    for (int frame = 0; frame < CycleFrames; ++frame) {
      char name[64];
      std::snprintf(name, sizeof name, "%s-%05d.png", demo, frame);
      const std::string linux_bytes = FileText(linux_dir / name);
      ASSERT_FALSE(linux_bytes.empty()) << "the Linux tool wrote no " << name;
      if (FileText(windows_dir / name) == linux_bytes) continue;
      if (differing++ == 0) first_differing = name;
    }
    EXPECT_EQ(differing, 0) << demo << ": the first that differs is " << first_differing << " ("
                            << FileText(windows_dir / first_differing).size()
                            << " bytes on Windows, " << FileText(linux_dir / first_differing).size()
                            << " on Linux)";
    fs::remove_all(linux_dir);
    fs::remove_all(windows_dir);
  }
}

// A reader that takes the first bytes of the raw frames and closes the pipe (as head does) has
// had what it wanted: the run ends with status 0 and says nothing.
TEST_F(WineCaptureTool, EndsQuietlyWhenTheRawReaderClosesThePipe) {
  const fs::path status_file = work_ / "status", errors = work_ / "errors";
  const std::string command = "(" + WindowsCapture("--raw --frames 0-255 zirkulon-trail") + " 2> " +
                              Quoted(errors) + "; echo $? > " + Quoted(status_file) +
                              ") | head -c 1000 > /dev/null";
  std::string said;
  ASSERT_EQ(Shell(command, said), 0) << said;
  EXPECT_EQ(FileText(status_file), "0\n") << "it said: " << FileText(errors);
  EXPECT_EQ(FileText(errors), "");
}

// The Windows program that ships reads no test variable: only the Linux tests' own build of the
// tool raises a signal after writing when told to (no Wine needed to look).
TEST(WindowsCaptureBuild, ReadsNoTestVariable) {
  const std::string bytes = FileText(ZIRKULON_CAPTURE_EXE);
  ASSERT_FALSE(bytes.empty()) << "cannot read " << ZIRKULON_CAPTURE_EXE;
  EXPECT_EQ(bytes.find("ZIRKULON_CAPTURE_TEST_SIGNAL_AFTER_WRITING"), std::string::npos);
}

}  // namespace
