// zirkulon-capture's file handling on POSIX systems: mkstemp, then a hard link (which never
// replaces a file) or a rename (which does).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "tools/capture_files.h"

namespace {

// The process's file creation mask, read once.
mode_t FileCreationMask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

}  // namespace

void PrepareStandardOutput() { std::signal(SIGPIPE, SIG_IGN); }

bool OutputIsTerminal() { return isatty(STDOUT_FILENO); }

bool DirectoryWritable(const std::string& directory) {
  return access(directory.c_str(), W_OK | X_OK) == 0;
}

std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return nullptr;
  // mkstemp makes the file private; a picture gets the mode any new file would get.
  fchmod(fd, 0666 & ~FileCreationMask());
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

int PublishFile(const std::string& temporary, const std::string& path, bool replace) {
  // NOTE: without replace a link, not a rename, so that a file made meanwhile is not replaced.
  return replace ? rename(temporary.c_str(), path.c_str()) : link(temporary.c_str(), path.c_str());
}
