// What differs between POSIX and Windows for zirkulon-capture: the few file calls beneath the
// publishing in capture_files.cpp, and the program's arguments, streams, signals and paths.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The system's code for why a call failed (errno, or GetLastError()); 0 for success.
using SystemError = unsigned long;

// The system's own words for `error`, as part of a line.
std::string SystemErrorText(SystemError error);
// Whether the call failed because something already has that name.
bool AlreadyExists(SystemError error);
// Whether PlaceWithoutReplacing failed because the filesystem has no hard links (FAT, exFAT,
// some network mounts), rather than because of the target.
bool LinksRefused(SystemError error);

// The two kinds of file made beside a target, named apart.
enum class Beside { Temporary, KeptAside };
// Makes a file beside `path` under a name no other file had, holding `bytes`, with the mode
// any new file gets; its name goes into `name`. On failure nothing is left and `name` is "".
SystemError CreateBeside(const std::string& path, Beside kind, std::span<const std::uint8_t> bytes,
                         std::string& name);
// Makes `path` as a new, empty file; never touches one that exists.
SystemError CreateExclusive(const std::string& path);
// Gives the file `from` the name `to` only if nothing has that name (a hard link, or a move
// that never replaces); after a success `from` no longer exists.
SystemError PlaceWithoutReplacing(const std::string& from, const std::string& to);
// Renames `from` to `to`, replacing a file there.
SystemError RenameReplacing(const std::string& from, const std::string& to);
SystemError RemoveFile(const std::string& path);
SystemError MakeDirectory(const std::string& path);
void RemoveEmptyDirectory(const std::string& path);

// 0 when something stands at `path` (a link counts, not what it points to), else why not.
SystemError LookFor(const std::string& path);
// Whether making a directory may help where LookFor failed so.
bool WorthMaking(SystemError error);
// Where the name of `directory`'s parent ends, or npos when it has none to make.
std::size_t ParentEnd(const std::string& directory);
// What stands at `path` that --force must not replace, as a refusal names it ("a directory");
// "" for a regular file, a link that --force may replace, or nothing at all.
std::string UnreplaceableKind(const std::string& path);

// Whether files can be written into a directory, as the system sees it.
struct DirectoryLook {
  SystemError missing = 0;     // why it could not be looked at
  bool directory = false;      // whether it is one
  SystemError unwritable = 0;  // why files cannot go into it, where the system says beforehand
};
DirectoryLook LookAtDirectory(const std::string& directory);

// The separator paths are joined with, and those that end a directory's name.
const char* PathSeparator();
const char* PathSeparators();
// The signals that stop a run, those this system has, and a signal's name without "SIG".
std::span<const int> StopSignals();
const char* SignalName(int signal);
// Makes write errors come back as errors rather than signals, and raw frames go out as bytes.
void PrepareStandardStreams();
// main's arguments in UTF-8 (on Windows, from the wide command line, with the console showing
// UTF-8 too); `argv` itself where the system gives them so.
char** Utf8Arguments(int& argc, char** argv);
