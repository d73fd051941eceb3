// The user's lines where the program always has a standard error (Linux, the capture tools).
// stderr is unbuffered, so each line leaves in one write.
#include <cstdio>

#include "shell/platform.h"

void ShowUserLine(const char* line) { std::fprintf(stderr, "%s\n", line); }
