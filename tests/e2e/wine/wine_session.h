// A private Wine prefix on a private X server, for the Windows programs' end-to-end tests and
// benchmarks: the prefix made once, programs started in it, and its Wine server ended at the end.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/x11/x11_session.h"

struct WineSession {
  XSession x;
  std::string prefix;  // a directory of our own under the temporary directory
  std::string wine;    // the 64-bit Wine loader
};

// Starts Xvfb (and openbox when asked), then makes a fresh prefix there (wineboot) with Wine's
// default settings, as a user's is, except that, unless `managed`, Wine's X11 driver draws its
// own window frames. Reason in `error` (with what the failing Wine tool said).
bool StartWineSession(WineSession& session, const std::string& wine, bool managed,
                      bool with_window_manager, std::string& error);
// The same on the X server `setup` describes (its screens, window manager, options).
bool StartWineSession(WineSession& session, const std::string& wine, bool managed,
                      const XSessionSetup& setup, std::string& error);
// The same on the X server already running in session.x (a private Xorg, for one).
bool StartWinePrefix(WineSession& session, const std::string& wine, std::string& error);
// Whether Direct3D runs its commands on a thread of its own (Wine's default), for programs
// started from now on.
bool SetWineCommandStreamThread(const WineSession& session, bool on);
// Sets the prefix's screen resolution (LogPixels: 96 is 100 %, 192 is 200 %) for programs
// started from now on, ending the prefix's Wine processes so that the monitors get it too;
// false, with what went wrong in `error`, where a Wine tool failed.
bool SetWineLogPixels(const WineSession& session, int dots_per_inch, std::string& error);
// Whether programs started from now on have their windows framed by the window manager (Y) or
// draw their own frames as on Windows, their X window the whole outer window (N).
bool SetWineManaged(const WineSession& session, bool managed);
// Ends every Wine process of the prefix, removes the prefix, and ends the X session.
void StopWineSession(WineSession& session);
// The start of a command line that runs a Wine tool in the session's prefix ("env", the
// settings, with TMPDIR left out), and the same as shell words ending in the loader's path,
// quoted. NOTE: Debian 13's Wine 10 aborts at start ("free(): invalid pointer") whenever TMPDIR
// is set, which the tests' scratch folder sets; without it, Wine keeps its server's folder in
// /tmp, named in the prefix's `wineserver` file, and ending the server removes it.
std::vector<std::string> WineCommand(const WineSession& session);
std::string WineShellCommand(const WineSession& session);
// Whether `settings` ("NAME=value") set a control that only the demos built for the tests read
// (zirkulon-testable.exe, zirkulon-trail-testable.exe, on the backend's ZIRKULON_TEST_CONTROLS
// build): a device lost at a given present, a reset that fails, the present cost found, the
// present path or the rate reported. The programs that ship ignore them.
bool SetsTestControl(const std::vector<std::string>& settings);
// Starts a Windows program of ours in the prefix on the session's X server, with extra
// environment settings ("NAME=value"), stderr into `stderr_path`. `as_from_explorer` starts
// it as a double-click does, with no standard streams; Wine's start waits for it. `arguments`
// follow the program's name. Given a test control, a program that is not one built for the
// tests is not started (-1, and a line on stderr): it would ignore the control.
pid_t StartWindowsProgram(const WineSession& session, const std::string& exe,
                          const std::vector<std::string>& settings, const std::string& stderr_path,
                          bool as_from_explorer = false,
                          const std::vector<std::string>& arguments = {});
