// What the benchmark probes read of a running program from /proc: CPU time and resident memory,
// and elapsed wall-clock time in seconds. Linux only, like the probes.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// A steady-clock span in seconds.
inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// User plus system CPU time of a process, all its threads, in seconds; 0 once it is gone.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty()) return 0;
  // NOTE: the command name, in parentheses, may hold spaces; the fields after it do not.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The same to the nanosecond: the scheduler's run time of each of the process's threads
// (/proc/PID/task/*/schedstat), where the clock-tick figures above are 10 ms coarse.
inline double ExactCpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long run_ns = 0;
    if (in >> run_ns) total += static_cast<double>(run_ns) / 1e9;
  }
  return total;
}

// Resident memory of a process in KiB, or -1 once it is gone.
inline long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The Wine server of `prefix`: the process named wineserver whose environment names it; -1 if
// none runs.
inline pid_t WineServerOf(const std::string& prefix) {
  pid_t found = -1;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string wanted = "WINEPREFIX=" + prefix;
  for (dirent* entry; found < 0 && (entry = readdir(proc)) != nullptr;) {
    const std::string dir = std::string("/proc/") + entry->d_name;
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("wineserver", 0) != 0) continue;
    std::ifstream environment(dir + "/environ");
    for (std::string setting; std::getline(environment, setting, '\0');) {
      if (setting == wanted) found = static_cast<pid_t>(std::stol(entry->d_name));
    }
  }
  closedir(proc);
  return found;
}
