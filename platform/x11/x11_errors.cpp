// X errors on the X11 display path: a failed request is reported once on stderr and the program
// carries on; losing the server ends the program with one line and status 1. Also the trap that
// lets a request's failure be checked (the shared-memory attach, RandR's selection).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/x11/x11_state.h"

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);

bool g_handlers_installed = false;
ErrorHandler g_replaced_error_handler = nullptr;
IoErrorHandler g_replaced_io_error_handler = nullptr;
bool g_error_reported = false;
// The one trap: errors from requests at or after the mark are only noted.
bool g_trapping = false;
unsigned long g_trap_mark = 0;
bool g_trap_failed = false;
// One request whose failure is no fault of ours (0: none), dropped whenever its error arrives.
unsigned long g_ignored_serial = 0;

void ReportOnce(Display* display, const XErrorEvent& error) {
  if (g_error_reported) return;
  g_error_reported = true;
  char text[96] = "", number[16], request[64] = "";
  XGetErrorText(display, error.error_code, text, sizeof text);
  std::snprintf(number, sizeof number, "%d", error.request_code);
  XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
  std::fprintf(stderr,
               "%s: ignored a failed X request: %s in request %d.%d%s%s%s (any more "
               "are not reported)\n",
               program_invocation_short_name, text, error.request_code, error.minor_code,
               request[0] ? " (" : "", request, request[0] ? ")" : "");
}

// NOTE: Xlib's own handler ends the process on any failed request: a focus given a moment too
// early, a window a window manager destroyed meanwhile. Neither is a reason to stop the demo.
int NoteXError(Display* display, XErrorEvent* error) {
  if (g_ignored_serial != 0 && error->serial == g_ignored_serial) return 0;
  if (g_trapping && error->serial >= g_trap_mark) {
    g_trap_failed = true;
    return 0;
  }
  ReportOnce(display, *error);
  return 0;
}

// NOTE: ends the process at once, as Xlib would after it returns, but with our own line; _exit
// rather than exit, since handlers run at exit could wait on the X connection that is gone.
// Nothing outlives the process: the screen's shared memory is marked for removal once attached.
int EndOnLostDisplay(Display* display) {
  const int error = errno;
  char line[256];
  const char* name = DisplayString(display);
  const bool closed = error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN;
  const int length =
      closed ? std::snprintf(line, sizeof line,
                             "%s: lost the display: the X server on %s closed the connection\n",
                             program_invocation_short_name, name)
             : std::snprintf(line, sizeof line,
                             "%s: lost the display: the connection to the X server on %s failed "
                             "(%s)\n",
                             program_invocation_short_name, name, std::strerror(error));
  if (length > 0) {
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, line, std::min<std::size_t>(length, sizeof line - 1));
  }
  _exit(1);
}

}  // namespace

void KeepRunningOnXErrors() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  g_error_reported = false;
  g_ignored_serial = 0;
  g_replaced_error_handler = XSetErrorHandler(NoteXError);
  g_replaced_io_error_handler = XSetIOErrorHandler(EndOnLostDisplay);
}

void RestoreXErrorHandlers() {
  if (!g_handlers_installed) return;
  g_handlers_installed = false;
  XSetErrorHandler(g_replaced_error_handler);
  XSetIOErrorHandler(g_replaced_io_error_handler);
}

unsigned long TrapXErrors() {
  g_trapping = true;
  g_trap_mark = XNextRequest(g_x11.display);
  g_trap_failed = false;
  return g_trap_mark;
}

bool XRequestsFailed(unsigned long mark) {
  XSync(g_x11.display, False);
  const bool failed = g_trapping && g_trap_mark == mark && g_trap_failed;
  g_trapping = false;
  g_trap_failed = false;
  return failed;
}

void IgnoreFailureOfNextRequest() { g_ignored_serial = XNextRequest(g_x11.display); }
