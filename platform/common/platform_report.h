// The one way a backend says what went wrong: a failing step records its reason and returns 0,
// a remark for the user goes to the shell's note handler. Only the shell forms the user's lines.
#pragma once

#include "shell/platform.h"

#if defined(__MINGW32__)
#define ZIRKULON_PRINTF_LIKE(text, first) __attribute__((format(gnu_printf, text, first)))
#else
#define ZIRKULON_PRINTF_LIKE(text, first) __attribute__((format(printf, text, first)))
#endif

// Records why the running step failed, in a few words, and returns 0, so that an operation can
// end with `return PlatformFail(...)`. A later failure replaces the reason.
int PlatformFail(const char* format, ...) ZIRKULON_PRINTF_LIKE(1, 2);
// The same with `reason` as it is, for a backend that formats nothing: in the web build printf's
// code would be a third of the page's module.
int PlatformFailWith(const char* reason);
// Forgets the reason: when the platform starts, and when its screen system starts again.
void ClearPlatformFailure();
// Passes a remark to the handler the shell set (an X request that failed and was ignored, which
// present path shows the screen); dropped while none is set.
void PlatformNote(const char* format, ...) ZIRKULON_PRINTF_LIKE(1, 2);
