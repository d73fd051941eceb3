// X errors on the X11 display path: a failed request is noted once to the shell and the program
// carries on; a lost server becomes the failure's reason and a queued close, which ends the loop.
// Also the trap that lets a request's failure be checked (the shared-memory attach, RandR's).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/common/window_close.h"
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
  PlatformNote("ignored a failed X request: %s in request %d.%d%s%s%s (any more are not reported)",
               text, error.request_code, error.minor_code, request[0] ? " (" : "", request,
               request[0] ? ")" : "");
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

// NOTE: only the first loss is recorded, whichever later call finds the connection gone again;
// from then on the path asks nothing more of the server (display_lost).
int NoteLostDisplay(Display* display) {
  const int error = errno;
  if (g_x11.display_lost) return 0;
  g_x11.display_lost = true;
  const char* name = DisplayString(display);
  if (error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN) {
    PlatformFail("the X server on %s closed the connection", name);
  } else {
    PlatformFail("the connection to the X server on %s failed (%s)", name, std::strerror(error));
  }
  QueueWindowClose();
  return 0;
}

// Called by Xlib after NoteLostDisplay in place of its own, which ends the process: returning
// goes back to the call that found the connection gone, and so to the loop, which the queued
// close ends; the shell then says why and the program ends with status 1.
void ReturnToTheLoop(Display*, void*) {}

}  // namespace

void X11KeepRunningOnErrors() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  g_error_reported = false;
  g_ignored_serial = 0;
  g_replaced_error_handler = XSetErrorHandler(NoteXError);
  g_replaced_io_error_handler = XSetIOErrorHandler(NoteLostDisplay);
}

void X11KeepRunningWhenLost(Display* display) {
  XSetIOErrorExitHandler(display, ReturnToTheLoop, nullptr);
}

void X11RestoreErrorHandlers() {
  if (!g_handlers_installed) return;
  g_handlers_installed = false;
  XSetErrorHandler(g_replaced_error_handler);
  XSetIOErrorHandler(g_replaced_io_error_handler);
}

unsigned long X11TrapErrors() {
  g_trapping = true;
  g_trap_mark = XNextRequest(g_x11.display);
  g_trap_failed = false;
  return g_trap_mark;
}

bool X11RequestsFailed(unsigned long mark) {
  if (!g_x11.display_lost) XSync(g_x11.display, False);
  const bool failed = g_trapping && g_trap_mark == mark && g_trap_failed;
  g_trapping = false;
  g_trap_failed = false;
  return failed;
}

void X11IgnoreFailureOfNextRequest() { g_ignored_serial = XNextRequest(g_x11.display); }
