// Publishing zirkulon-capture's files without ever losing one: each file appears whole or not
// at all, existing files are replaced only when asked and are kept aside until the run has
// succeeded, and a failed run puts back everything as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What this run has changed on disk, in the order it happened.
struct FileChanges {
  std::vector<std::string> made_directories;
  std::vector<std::string> created_files;
  std::vector<std::pair<std::string, std::string>> replaced_files;  // path, its old file kept aside
};

// Makes `directory` and any missing parents, like mkdir -p. Returns "", or the reason.
std::string MakeDirectories(const std::string& directory, FileChanges& changes);

// Why files cannot be written into `directory`: "" when they can.
std::string CheckDirectory(const std::string& directory);

// Why `path` cannot be a target: "" when it can. Without `replace` it must not exist; with it,
// it must be a regular file or a symbolic link (then the link is replaced, not what it points
// to). A directory, device, pipe or socket is never replaced, so the reason says nothing of
// --force.
std::string CheckTarget(const std::string& path, bool replace);

// Writes `bytes` as the file `path`, whole or not at all, with the mode any new file gets.
// Without `replace` an existing file is never touched, even one made during the run; with it,
// the old file is kept aside, and what CheckTarget refuses is refused here too, should it have
// appeared since. Returns "", or the one-line reason.
std::string PublishFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                        FileChanges& changes);

// What became of a write to standard output.
enum class OutputWrite { Written, ReaderLeft, Failed };
// Writes all of `bytes` to standard output. ReaderLeft when its reader has closed the pipe (as
// `| head -c` does), whatever the platform calls that; Failed with the one-line reason otherwise.
OutputWrite WriteStandardOutput(std::span<const std::uint8_t> bytes, std::string& reason);

// After a failure: removes every file and directory the run made and puts the replaced files
// back, exactly as they were.
void UndoChanges(FileChanges& changes);
// After success: drops the replaced files that were kept aside.
void KeepChanges(FileChanges& changes);
