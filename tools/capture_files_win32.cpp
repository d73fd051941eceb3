// zirkulon-capture's file publishing on Windows: a temporary file made with CREATE_NEW beside
// the target, then a move that never replaces a file unless asked, and replaced files moved
// aside rather than deleted until the run is over. Paths are UTF-8, given to the wide calls.
#include <windows.h>

#include <algorithm>
#include <string>

#include "tools/capture_files.h"

namespace {

// Temporary names tried before giving up, should other files hold them.
constexpr int TemporaryNameAttempts = 100;

// The UTF-16 form of a UTF-8 path, as the wide file calls take it.
std::wstring Wide(const std::string& path) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
  return wide;
}

std::string Reason(const std::string& what) {
  wchar_t wide[256] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, wide, sizeof wide / sizeof *wide, nullptr);
  char text[768] = "";
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  std::string reason = text;
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  return what + ": " + reason;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What stands at `path` that --force must not replace, as a refusal names it: a directory, or
// a device (NUL, COM1 and the like, there in every directory) or pipe; nullptr for a file, or
// for nothing at all.
const char* UnreplaceableKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "a directory";
  }
  // Asking for no access opens a device without touching it.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  if (type == FILE_TYPE_CHAR) return "a device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  return nullptr;
}

// No --force hint: forcing would not help.
std::string NotRegular(const std::string& path, const char* kind) {
  return path + " is " + kind + ", not a regular file; not replacing it";
}

// Why `path` was not published when something else took the name during the run.
std::string Taken(const std::string& path, bool replace) {
  const std::string why = CheckTarget(path, replace);
  return why.empty() ? path + " was made by another program meanwhile; not replacing it" : why;
}

// A new, empty file named after `path` that no other file had; "" when none could be made.
std::string NewFileBeside(const std::string& path, const char* kind, HANDLE& file) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    const std::string name =
        path + kind + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    file = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return name;
    if (GetLastError() != ERROR_FILE_EXISTS) return "";
  }
  return "";
}

// A complete temporary file beside `path` holding `bytes`; "" on failure, with nothing left.
std::string WriteTemporary(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const std::string temporary = NewFileBeside(path, ".tmp", file);
  if (temporary.empty()) {
    error = Reason("cannot write " + path);
    return "";
  }
  DWORD written = 0;
  const bool complete =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (!complete) error = Reason("cannot write " + path);
  if (!CloseHandle(file) && complete) error = Reason("cannot write " + path);
  if (error.empty()) return temporary;
  DeleteFileW(Wide(temporary).c_str());
  return "";
}

// Publishes `temporary` as `path` only if no such file exists; the temporary is gone after.
std::string PublishNew(const std::string& temporary, const std::string& path, bool replace,
                       FileChanges& changes) {
  if (MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(), 0)) {
    changes.created_files.push_back(path);
    return "";
  }
  const DWORD failure = GetLastError();
  const std::string error = failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS
                                ? Taken(path, replace)
                                : Reason("cannot write " + path);
  DeleteFileW(Wide(temporary).c_str());
  return error;
}

// Publishes `temporary` as `path`, moving an existing file at `path` aside first (a move that
// Windows refuses for a directory or device). The new file goes in as a new one, so that
// nothing made at `path` meanwhile is replaced either.
std::string PublishReplacing(const std::string& temporary, const std::string& path,
                             FileChanges& changes) {
  if (const char* kind = UnreplaceableKind(path)) {
    DeleteFileW(Wide(temporary).c_str());
    return NotRegular(path, kind);
  }
  if (Exists(path)) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const std::string kept = NewFileBeside(path, ".old.", file);
    if (!kept.empty()) CloseHandle(file);
    if (kept.empty() ||
        !MoveFileExW(Wide(path).c_str(), Wide(kept).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const std::string error = Reason("cannot keep the old " + path + " aside");
      if (!kept.empty()) DeleteFileW(Wide(kept).c_str());
      DeleteFileW(Wide(temporary).c_str());
      return error;
    }
    changes.replaced_files.emplace_back(path, kept);
  }
  return PublishNew(temporary, path, true, changes);
}

}  // namespace

std::string MakeDirectories(const std::string& directory, FileChanges& changes) {
  if (directory.empty() || Exists(directory)) return "";
  const auto end = directory.find_last_not_of("/\\");
  const auto slash = directory.find_last_of("/\\", end);
  if (slash != std::string::npos && slash > 0 && directory[slash - 1] != ':') {
    const std::string error = MakeDirectories(directory.substr(0, slash), changes);
    if (!error.empty()) return error;
  }
  if (CreateDirectoryW(Wide(directory).c_str(), nullptr)) {
    changes.made_directories.push_back(directory);
    return "";
  }
  // Made by someone else since it was looked for: theirs, never removed on a failed run.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return "";
  return Reason("cannot make output directory " + directory);
}

std::string CheckDirectory(const std::string& directory) {
  const DWORD attributes = GetFileAttributesW(Wide(directory).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Reason("cannot use output directory " + directory);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "output " + directory + " is not a directory";
  // NOTE: whether Windows lets us write there is a matter of its access lists; the first file
  // written says so, and nothing is left behind.
  return "";
}

std::string CheckTarget(const std::string& path, bool replace) {
  if (const char* kind = UnreplaceableKind(path)) return NotRegular(path, kind);
  if (!Exists(path)) return "";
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
  for (const std::string& path : changes.created_files) DeleteFileW(Wide(path).c_str());
  for (const auto& [path, kept] : changes.replaced_files) {
    MoveFileExW(Wide(kept).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  for (auto it = changes.made_directories.rbegin(); it != changes.made_directories.rend(); ++it) {
    RemoveDirectoryW(Wide(*it).c_str());
  }
  changes = {};
}

void KeepChanges(FileChanges& changes) {
  for (const auto& pair : changes.replaced_files) DeleteFileW(Wide(pair.second).c_str());
  changes = {};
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
      reason = Reason("cannot write to standard output");
      return OutputWrite::Failed;
    }
    bytes = bytes.subspan(written);
  }
  return OutputWrite::Written;
}
