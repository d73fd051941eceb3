// zirkulon-capture's file handling on Windows: an exclusively created temporary file, then a
// move that replaces an existing file only when asked to.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "tools/capture_files.h"

namespace {

// Temporary names tried before giving up, should other files hold them.
constexpr int TemporaryNameAttempts = 100;
constexpr int WriteAccess = 2;  // _access's mode for "may write"

}  // namespace

void PrepareStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

bool OutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool DirectoryWritable(const std::string& directory) {
  return _access(directory.c_str(), WriteAccess) == 0;
}

std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    temporary = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter++) + ".tmp";
    const int fd =
        _open(temporary.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      std::FILE* file = _fdopen(fd, "wb");
      if (file == nullptr) _close(fd);
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

int PublishFile(const std::string& temporary, const std::string& path, bool replace) {
  if (MoveFileExA(temporary.c_str(), path.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return 0;
  }
  const DWORD error = GetLastError();
  errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
  return -1;
}
