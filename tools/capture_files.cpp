// zirkulon-capture's file publishing: temporary files beside the targets, made visible by a
// link (or, where the filesystem has no links, an exclusive create and a rename), and replaced
// files moved aside rather than deleted until the run is over.
#include "tools/capture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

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

// A complete temporary file beside `path` holding `bytes`; "" on failure, with nothing left.
std::string WriteTemporary(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = Reason("cannot write " + path);
    return "";
  }
  // mkstemp makes the file private; a picture gets the mode any new file would get. (FAT has
  // no modes and may refuse: that is no reason to fail.)
  fchmod(fd, NewFileMode());
  const bool written = WriteAll(fd, bytes);
  const int saved = errno;
  if (close(fd) == 0 && written) return temporary;
  errno = written ? errno : saved;
  error = Reason("cannot write " + path);
  unlink(temporary.c_str());
  return "";
}

// Whether link(2) failed because this filesystem has no hard links (FAT, exFAT, some network
// mounts), rather than because of the target.
bool LinksRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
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

// What the file at `path` (whose lstat is `info`) is called when refusing to replace it; ""
// for what --force may replace: a regular file, or a symbolic link to one or to nothing (the
// link itself, never what it points to). A device, pipe or socket must never become a
// picture, even as root, nor may a link to one: /dev/stdout is such a link.
std::string UnreplaceableKind(const std::string& path, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return "";
  if (!S_ISLNK(info.st_mode)) return KindName(info.st_mode);
  struct stat target {};
  if (stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return "";
  return std::string("a link to ") + KindName(target.st_mode);
}

// No --force hint: forcing would not help.
std::string NotRegular(const std::string& path, const std::string& kind) {
  return path + " is " + kind + ", not a regular file; not replacing it";
}

// Why `path` was not published when something else took the name during the run.
std::string Taken(const std::string& path, bool replace) {
  const std::string why = CheckTarget(path, replace);
  return why.empty() ? path + " was made by another program meanwhile; not replacing it" : why;
}

// Renames `from` over `claim`, an empty file of this run's that holds a fresh name. Some
// filesystems (fusefat on FUSE 3) never rename over a file; there the claim goes first.
bool RenameOverOwnClaim(const std::string& from, const std::string& claim) {
  if (rename(from.c_str(), claim.c_str()) == 0) return true;
  return errno == EEXIST && unlink(claim.c_str()) == 0 && rename(from.c_str(), claim.c_str()) == 0;
}

// Publishes `temporary` as `path` only if no such file exists; the temporary is gone after.
std::string PublishNew(const std::string& temporary, const std::string& path, bool replace,
                       FileChanges& changes) {
  if (link(temporary.c_str(), path.c_str()) == 0) {
    unlink(temporary.c_str());
    changes.created_files.push_back(path);
    return "";
  }
  if (LinksRefused(errno)) {
    // Claims the name with an exclusive create, then renames the whole file over the claim.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
    if (fd >= 0) {
      close(fd);
      changes.created_files.push_back(path);
      if (rename(temporary.c_str(), path.c_str()) == 0) return "";
      // NOTE: some filesystems (fusefat on FUSE 3) never rename over a file. There the claim
      // goes first, and the name is then taken only if nobody took it in that instant.
      if (errno == EEXIST && unlink(path.c_str()) == 0) {
        changes.created_files.pop_back();
        if (rename(temporary.c_str(), path.c_str()) == 0) {
          changes.created_files.push_back(path);
          return "";
        }
      }
    }
  }
  const std::string error = errno == EEXIST ? Taken(path, replace) : Reason("cannot write " + path);
  unlink(temporary.c_str());
  return error;
}

// Publishes `temporary` as `path`, moving an existing file at `path` aside first. What is
// there is looked at again, as it may have changed since the run began; the new file then goes
// in as a new one, so that nothing made at `path` meanwhile is replaced either.
std::string PublishReplacing(const std::string& temporary, const std::string& path,
                             FileChanges& changes) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (const std::string kind = UnreplaceableKind(path, info); !kind.empty()) {
      unlink(temporary.c_str());
      return NotRegular(path, kind);
    }
    std::string kept = path + ".old.XXXXXX";
    const int fd = mkstemp(kept.data());
    if (fd < 0 || close(fd) != 0 || !RenameOverOwnClaim(path, kept)) {
      const std::string error = Reason("cannot keep the old " + path + " aside");
      if (fd >= 0) unlink(kept.c_str());
      unlink(temporary.c_str());
      return error;
    }
    changes.replaced_files.emplace_back(path, kept);
  }
  return PublishNew(temporary, path, true, changes);
}

}  // namespace

std::string MakeDirectories(const std::string& directory, FileChanges& changes) {
  struct stat info {};
  if (directory.empty() || stat(directory.c_str(), &info) == 0) return "";
  if (errno != ENOENT) return Reason("cannot use output directory " + directory);
  const auto slash = directory.find_last_of('/', directory.find_last_not_of('/'));
  if (slash != std::string::npos && slash > 0) {
    const std::string error = MakeDirectories(directory.substr(0, slash), changes);
    if (!error.empty()) return error;
  }
  if (mkdir(directory.c_str(), 0777) == 0) {
    changes.made_directories.push_back(directory);
    return "";
  }
  // Made by someone else since it was looked for: theirs, never removed on a failed run.
  if (errno == EEXIST) return "";
  return Reason("cannot make output directory " + directory);
}

std::string CheckDirectory(const std::string& directory) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0)
    return "cannot use output directory " + directory + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "output " + directory + " is not a directory";
  if (access(directory.c_str(), W_OK | X_OK) != 0)
    return "cannot write into " + directory + ": " + std::strerror(errno);
  return "";
}

std::string CheckTarget(const std::string& path, bool replace) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "";
  if (const std::string kind = UnreplaceableKind(path, info); !kind.empty()) {
    return NotRegular(path, kind);
  }
  return replace ? "" : path + " exists (use --force to overwrite)";
}

std::string PublishFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                        FileChanges& changes) {
  std::string error;
  const std::string temporary = WriteTemporary(path, bytes, error);
  if (temporary.empty()) return error;
  return replace ? PublishReplacing(temporary, path, changes)
                 : PublishNew(temporary, path, false, changes);
}

void UndoChanges(FileChanges& changes) {
  for (const std::string& path : changes.created_files) unlink(path.c_str());
  for (const auto& [path, kept] : changes.replaced_files) rename(kept.c_str(), path.c_str());
  for (auto it = changes.made_directories.rbegin(); it != changes.made_directories.rend(); ++it) {
    rmdir(it->c_str());
  }
  changes = {};
}

void KeepChanges(FileChanges& changes) {
  for (const auto& pair : changes.replaced_files) unlink(pair.second.c_str());
  changes = {};
}

// Through stdio, flushed at the end of the run: a closed pipe is EPIPE, SIGPIPE being ignored.
OutputWrite WriteStandardOutput(std::span<const std::uint8_t> bytes, std::string& reason) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size())
    return OutputWrite::Written;
  if (errno == EPIPE) return OutputWrite::ReaderLeft;
  reason = "cannot write to standard output: " + std::string(std::strerror(errno));
  return OutputWrite::Failed;
}
