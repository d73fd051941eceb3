// zirkulon-capture's system calls on Windows: files made with CREATE_NEW, a move that never
// replaces a file unless asked, and UTF-8 paths and arguments given to the wide calls.
#include <fcntl.h>
#include <io.h>
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "tools/capture_files.h"
#include "tools/capture_os.h"

namespace {

// Names tried before giving up, should other files hold them.
constexpr int NewNameAttempts = 100;

// The UTF-16 form of a UTF-8 path, as the wide file calls take it.
std::wstring Wide(const std::string& path) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
  return wide;
}

SystemError Done(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

// A new file named after `path` that no other file had, open for writing; "" when none could
// be made, with GetLastError saying why.
std::string NewFileBeside(const std::string& path, const char* kind, HANDLE& file) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < NewNameAttempts; ++attempt) {
    const std::string name =
        path + kind + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    file = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return name;
    if (GetLastError() != ERROR_FILE_EXISTS) return "";
  }
  return "";
}

// NOTE: main's arguments come in the ANSI code page, which cannot hold every file name; the
// wide command line, in UTF-8, can, and the file calls take UTF-8 back to wide.
std::vector<std::string> g_utf8_arguments;
std::vector<char*> g_utf8_argv;

}  // namespace

std::string SystemErrorText(SystemError error) {
  wchar_t wide[256] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 wide, sizeof wide / sizeof *wide, nullptr);
  char text[768] = "";
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  std::string reason = text;
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  return reason;
}

bool AlreadyExists(SystemError error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// The move below never needs a link.
bool LinksRefused(SystemError) { return false; }

SystemError CreateBeside(const std::string& path, Beside kind, std::span<const std::uint8_t> bytes,
                         std::string& name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  name = NewFileBeside(path, kind == Beside::Temporary ? ".tmp" : ".old.", file);
  if (name.empty()) return GetLastError();
  DWORD written = 0;
  SystemError error = 0;
  if (!bytes.empty()) {
    error =
        Done(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    if (error == 0 && written != bytes.size()) error = ERROR_WRITE_FAULT;
  }
  if (const SystemError closing = Done(CloseHandle(file)); error == 0) error = closing;
  if (error == 0) return 0;
  DeleteFileW(Wide(name).c_str());
  name.clear();
  return error;
}

SystemError CreateExclusive(const std::string& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

SystemError PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  return Done(MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0));
}

SystemError RenameReplacing(const std::string& from, const std::string& to) {
  return Done(MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING));
}

SystemError RemoveFile(const std::string& path) { return Done(DeleteFileW(Wide(path).c_str())); }

SystemError MakeDirectory(const std::string& path) {
  return Done(CreateDirectoryW(Wide(path).c_str(), nullptr));
}

void RemoveEmptyDirectory(const std::string& path) { RemoveDirectoryW(Wide(path).c_str()); }

SystemError LookFor(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : GetLastError();
}

// Whatever kept Windows from looking at it, making it says why better.
bool WorthMaking(SystemError) { return true; }

namespace {

// Where a path's root ends, the part no directory can be made of: a device or long-form prefix
// with the name after it (\\.\NUL, \\.\COM1, \\?\C:), a share (\\server\share,
// \\?\UNC\server\share); 0 when it starts otherwise.
std::size_t RootEnd(const std::string& path) {
  const auto separator = [&path](std::size_t i) {
    return i < path.size() && (path[i] == '\\' || path[i] == '/');
  };
  if (!separator(0) || !separator(1)) return 0;
  std::size_t at = 2;
  int names = 2;  // a server and its share
  if (path.size() > 2 && (path[2] == '.' || path[2] == '?') && separator(3)) {
    at = 4;
    names = 1;
    const auto lower = [&path](std::size_t i) { return static_cast<char>(path[i] | 0x20); };
    if (path.size() > 7 && lower(4) == 'u' && lower(5) == 'n' && lower(6) == 'c' && separator(7)) {
      at = 8;
      names = 2;
    }
  }
  for (int name = 0; name < names; ++name) {
    at = path.find_first_of("/\\", at + (name > 0 ? 1 : 0));
    if (at == std::string::npos) return path.size();
  }
  return at;
}

}  // namespace

// Either separator ends a name; a drive ("C:") or the root of a device, long-form or share path
// is no directory to make.
std::size_t ParentEnd(const std::string& directory) {
  const auto end = directory.find_last_not_of("/\\");
  const auto slash = directory.find_last_of("/\\", end);
  const bool made = slash != std::string::npos && slash > RootEnd(directory) && slash > 0 &&
                    directory[slash - 1] != ':';
  return made ? slash : std::string::npos;
}

// A directory, or a device (NUL, COM1 and the like, there in every directory) or pipe.
std::string UnreplaceableKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "a directory";
  }
  // Asking for no access opens a device without touching it.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  if (type == FILE_TYPE_CHAR) return "a device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  return "";
}

// NOTE: whether Windows lets us write there is a matter of its access lists; the first file
// written says so, and nothing is left behind.
DirectoryLook LookAtDirectory(const std::string& directory) {
  DirectoryLook look;
  const DWORD attributes = GetFileAttributesW(Wide(directory).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    look.missing = GetLastError();
  else
    look.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return look;
}

// NOTE: WriteFile, not the C library, whose write maps ERROR_NO_DATA (Windows: the reader went
// away) and ERROR_PIPE_NOT_CONNECTED (Wine: the same) to EINVAL and then leaves no system code.
OutputWrite WriteStandardOutput(std::span<const std::uint8_t> bytes, std::string& reason) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  constexpr std::size_t MaxWrite = 1 << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), MaxWrite)),
                   &written, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
        return OutputWrite::ReaderLeft;
      reason = "cannot write to standard output: " + SystemErrorText(error);
      return OutputWrite::Failed;
    }
    bytes = bytes.subspan(written);
  }
  return OutputWrite::Written;
}

// Paths are joined with Windows' own separator, and either separator ends a directory's name.
const char* PathSeparator() { return "\\"; }
const char* PathSeparators() { return "/\\"; }

// NOTE: Windows knows only SIGINT (Ctrl-C) and SIGTERM of these, and no broken pipe signal.
std::span<const int> StopSignals() {
  static constexpr int Signals[] = {SIGINT, SIGTERM};
  return Signals;
}

const char* SignalName(int signal) { return signal == SIGINT ? "INT" : "TERM"; }

void PrepareStandardStreams() { _setmode(_fileno(stdout), _O_BINARY); }

char** Utf8Arguments(int& argc, char** argv) {
  // Messages are UTF-8, as the file names in them are; a console then shows them as such.
  SetConsoleOutputCP(CP_UTF8);
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (wide == nullptr) return argv;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    g_utf8_arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  for (std::string& argument : g_utf8_arguments) g_utf8_argv.push_back(argument.data());
  g_utf8_argv.push_back(nullptr);
  return g_utf8_argv.data();
}
