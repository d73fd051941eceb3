// Ties everything a test process starts to that process: a guard
// (tests/support/session_guard.sh), started before main, ends it all and removes the process's
// scratch TMPDIR once it has gone.
#pragma once

#include <sys/types.h>

#include <string>

// Tells the guard that display :N is served by `server`, whose socket (and lock) it removes if
// that server was killed before it could (as CTest's timeout kills it).
void GuardDisplay(const std::string& number, pid_t server);
// Removes the socket and lock of display :N if `server`, which served it and has ended, left
// them (as SIGKILL leaves them); nothing if another server has taken the display since.
void RemoveDisplayLeftovers(const std::string& number, pid_t server);
