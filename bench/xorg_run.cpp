// Runs one command on a private Xorg on the dummy driver at a chosen refresh rate and prints
// what it printed; for probes that need such a desktop (bench/present_msc.sh).
// Usage: xorg_run MILLIHERTZ COMMAND [ARG...]; needs root, as Xorg on the dummy driver does here.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/x11/xorg_dummy.h"

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s MILLIHERTZ COMMAND...\n", argv[0]), 2;
  XSession session;
  std::string error;
  if (StartXorgDummy(session, {{std::atol(argv[1])}}, error) != XorgStart::Started) {
    return std::fprintf(stderr, "xorg_run: %s\n", error.c_str()), 1;
  }
  std::string command;
  for (int i = 2; i < argc; ++i) command += std::string(argv[i]) + " ";
  const std::string output =
      (std::filesystem::temp_directory_path() / ("xorg-run-" + std::to_string(getpid()) + ".out"))
          .string();
  // NOTE: the command's output goes where its stderr goes, the one stream StartCommand keeps.
  const pid_t pid = StartCommand({"sh", "-c", command + ">&2"}, session.display, output);
  const int status = WaitForExit(pid, std::chrono::minutes(10));
  StopXSession(session);
  std::printf("Xorg dummy at %.4f Hz (its mode's pixel clock over its totals)\n",
              DummyModeHz(std::atol(argv[1])));
  std::fflush(stdout);
  std::cout << std::ifstream(output).rdbuf();
  std::filesystem::remove(output);
  return status;
}
