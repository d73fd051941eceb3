// zirkulon-capture's system calls on POSIX: mkstemp for the files beside a target, link(2) to
// publish without replacing, and the signals a terminal or session can send.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/capture_files.h"
#include "tools/capture_os.h"

namespace {

SystemError LastError() { return static_cast<SystemError>(errno); }

// The mode a new file gets from open(2): 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// What a file of this mode is called when refusing to replace it.
const char* KindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "an unusual file";
}

}  // namespace

std::string SystemErrorText(SystemError error) { return std::strerror(static_cast<int>(error)); }

bool AlreadyExists(SystemError error) { return error == EEXIST; }

bool LinksRefused(SystemError error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

SystemError CreateBeside(const std::string& path, Beside kind, std::span<const std::uint8_t> bytes,
                         std::string& name) {
  name = path + (kind == Beside::Temporary ? ".XXXXXX" : ".old.XXXXXX");
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    name.clear();
    return LastError();
  }
  // mkstemp makes the file private; a picture gets the mode any new file would get. (FAT has
  // no modes and may refuse: that is no reason to fail.)
  fchmod(fd, NewFileMode());
  const bool written = WriteAll(fd, bytes);
  const SystemError write_error = LastError();
  if (close(fd) == 0 && written) return 0;
  const SystemError error = written ? LastError() : write_error;
  unlink(name.c_str());
  name.clear();
  return error;
}

SystemError CreateExclusive(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
  if (fd < 0) return LastError();
  close(fd);
  return 0;
}

SystemError PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return LastError();
  unlink(from.c_str());
  return 0;
}

SystemError RenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

SystemError RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : LastError();
}

SystemError MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 ? 0 : LastError();
}

void RemoveEmptyDirectory(const std::string& path) { rmdir(path.c_str()); }

SystemError LookFor(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? 0 : LastError();
}

bool WorthMaking(SystemError error) { return error == ENOENT; }

std::size_t ParentEnd(const std::string& directory) {
  const auto slash = directory.find_last_of('/', directory.find_last_not_of('/'));
  return slash != std::string::npos && slash > 0 ? slash : std::string::npos;
}

// A regular file, or a symbolic link to one or to nothing (the link itself, never what it
// points to), is what --force may replace. A device, pipe or socket must never become a
// picture, even as root, nor may a link to one: /dev/stdout is such a link.
std::string UnreplaceableKind(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (!S_ISLNK(info.st_mode)) return KindName(info.st_mode);
  struct stat target {};
  if (stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return "";
  return std::string("a link to ") + KindName(target.st_mode);
}

DirectoryLook LookAtDirectory(const std::string& directory) {
  DirectoryLook look;
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) {
    look.missing = LastError();
    return look;
  }
  look.directory = S_ISDIR(info.st_mode);
  if (look.directory && access(directory.c_str(), W_OK | X_OK) != 0) look.unwritable = LastError();
  return look;
}

// Through stdio, flushed at the end of the run: a closed pipe is EPIPE, SIGPIPE being ignored.
OutputWrite WriteStandardOutput(std::span<const std::uint8_t> bytes, std::string& reason) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size())
    return OutputWrite::Written;
  if (errno == EPIPE) return OutputWrite::ReaderLeft;
  reason = "cannot write to standard output: " + SystemErrorText(LastError());
  return OutputWrite::Failed;
}

const char* PathSeparator() { return "/"; }
const char* PathSeparators() { return "/"; }

std::span<const int> StopSignals() {
  static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  return Signals;
}

const char* SignalName(int signal) { return sigabbrev_np(signal); }

void PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe becomes EPIPE: the raw frames' reader is done
  std::signal(SIGXFSZ, SIG_IGN);  // a file size limit becomes EFBIG, a write error like any
}

char** Utf8Arguments(int&, char** argv) { return argv; }
