// What zirkulon-capture needs from the operating system's files and streams, where POSIX and
// Windows differ: a private temporary file, putting it in place, and standard output for video.
#pragma once

#include <cstdio>
#include <string>

// Readies stdout for raw frames: binary, and a closed pipe a write error rather than a signal.
void PrepareStandardOutput();
// Whether stdout is a terminal.
bool OutputIsTerminal();
// Whether this process may make files in `directory`.
bool DirectoryWritable(const std::string& directory);
// Creates a new file beside `path` with the mode a new file gets, open for binary writing;
// sets `temporary` to its name. Null, with errno, on failure.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary);
// Gives the complete `temporary` the name `path`: replacing a file there when `replace`, else
// failing with errno EEXIST if one exists. 0 on success. `temporary` may remain; remove it.
int PublishFile(const std::string& temporary, const std::string& path, bool replace);
