// Starts the guard of this test process (tests/support/session_guard.sh) before main and gives
// every process started from here on its mark and the guard's scratch folder as TMPDIR.
#include "tests/support/session_guard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void CannotGuard(const char* why) {
  std::fprintf(stderr, "session guard: cannot start it (%s); no test runs without it\n", why);
  std::exit(1);
}

// NOTE: the guard is started through setsid -f, whose own process ends at once: the guard is
// then outside this process's tree, which CTest kills on a timeout, and its process group, which
// a terminal's Ctrl-C reaches. It keeps our stdout and stderr, so CTest, which waits for them
// to close, waits for its sweep when the test ends by itself.
int StartGuard() {
  // Unique on this machine while the guard lives: our process number and 64 random bits.
  std::random_device random;
  const std::string token =
      std::to_string(getpid()) + "-" + std::to_string(random()) + "-" + std::to_string(random());
  int records[2], scratch[2];
  if (pipe2(records, O_CLOEXEC) != 0 || pipe2(scratch, O_CLOEXEC) != 0) CannotGuard("no pipe");
  std::vector<std::string> argv{"setsid",
                                "-f",
                                "sh",
                                ZIRKULON_SESSION_GUARD,
                                "guard",
                                token,
                                "parent-" + std::to_string(getppid())};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, records[0], 0);
  posix_spawn_file_actions_adddup2(&actions, scratch[1], 4);
  pid_t setsid = -1;
  const int spawned = posix_spawnp(&setsid, "setsid", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(records[0]);
  close(scratch[1]);
  if (spawned != 0) CannotGuard("setsid did not run");
  waitpid(setsid, nullptr, 0);
  std::string dir;
  char c;
  while (read(scratch[0], &c, 1) == 1 && c != '\n') dir += c;
  close(scratch[0]);
  if (dir.empty()) CannotGuard("it made no scratch folder");
  setenv("ZIRKULON_SESSION", token.c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  return records[1];
}

const int guard_records = StartGuard();

// Whether a server answers on the socket at that path: a connection to a socket file that no
// process holds is refused. NOTE: who listens on the path (/proc/net/unix) tells nothing, as a
// server in another mount namespace may use the same path.
bool Answers(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return true;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const bool refused =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno == ECONNREFUSED;
  close(fd);
  return !refused;
}

}  // namespace

void GuardDisplay(const std::string& number, pid_t server) {
  const std::string line = "x " + number + " " + std::to_string(server) + "\n";
  if (write(guard_records, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "session guard: cannot tell it about display :%s\n", number.c_str());
  }
}

void RemoveDisplayLeftovers(const std::string& number, pid_t server) {
  if (number.empty() || server <= 0) return;
  const std::string lock = "/tmp/.X" + number + "-lock", socket = "/tmp/.X11-unix/X" + number;
  std::error_code ignored;
  long holder = 0;
  if (std::ifstream in(lock); in >> holder && holder == server) fs::remove(lock, ignored);
  // NOTE: a server started with -displayfd makes no lock; one that took the display since
  // answers on the socket.
  if (!fs::exists(lock, ignored) && fs::exists(socket, ignored) && !Answers(socket)) {
    fs::remove(socket, ignored);
  }
}
