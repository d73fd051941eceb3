// The private Wine prefix behind the Windows end-to-end tests and benchmarks. Wine runs as the
// user runs it; only the prefix is ours, so that nothing outside the test changes.
#include "tests/wine_session.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Runs a Wine tool on the session's display to the end; its exit status, or -1. What it said
// on stderr goes to `said`, when given.
int RunWineTool(const WineSession& session, const std::vector<std::string>& command,
                std::string* said = nullptr) {
  std::vector<std::string> argv = WineCommand(session);
  argv.insert(argv.end(), command.begin(), command.end());
  const std::string errors = session.prefix + ".tool-errors";
  const int status = WaitForExit(StartCommand(argv, session.x.display, errors), 120s);
  if (said != nullptr) {
    std::ifstream in(errors);
    std::ostringstream text;
    text << in.rdbuf();
    *said = text.str();
  }
  std::error_code ignored;
  fs::remove(errors, ignored);
  return status;
}

// "TOOL failed (status N)", and what it said.
std::string ToolFailure(const std::string& tool, int status, const std::string& said) {
  return tool + " failed (status " + std::to_string(status) + ")" +
         (said.empty() ? std::string(", saying nothing") : ": " + said);
}

// The Wine server beside the loader (Debian's wine64 keeps both in /usr/lib/wine), else the
// one on the PATH.
std::string WineServer(const WineSession& session) {
  const fs::path beside = fs::path(session.wine).parent_path() / "wineserver";
  return fs::exists(beside) ? beside.string() : "wineserver";
}

// The folder of the prefix's Wine server (its socket and lock), which stays when the server
// ends: Debian's Wine names it in the prefix, in /tmp as Wine runs without TMPDIR; Wine's own
// names it after the prefix's device and inode, in /tmp/.wine-UID. Empty where there is none.
std::string WineServerFolder(const WineSession& session) {
  std::ifstream named(session.prefix + "/wineserver");
  std::string name;
  if (named >> name) {
    return name.starts_with("wine-") && name.find('/') == std::string::npos ? "/tmp/" + name : "";
  }
  struct stat prefix {};
  if (stat(session.prefix.c_str(), &prefix) != 0) return "";
  char folder[96];
  std::snprintf(folder, sizeof folder, "/tmp/.wine-%u/server-%llx-%llx", getuid(),
                static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  return folder;
}

// Ends the prefix's Wine server and waits until it has gone, then removes its folder: the
// wait's status, and what it said in `said`, when given.
int EndWineServer(const WineSession& session, std::string* said = nullptr) {
  RunWineTool(session, {WineServer(session), "-k"});
  const int status = RunWineTool(session, {WineServer(session), "-w"}, said);
  const std::string folder = WineServerFolder(session);
  std::error_code ignored;
  if (status == 0 && !folder.empty()) fs::remove_all(folder, ignored);
  return status;
}

// Imports registry settings ("[key]" lines and values) into the prefix; false on failure.
bool ImportRegistry(const WineSession& session, const std::string& settings,
                    std::string* error = nullptr) {
  const std::string path = session.prefix + "/zirkulon-test.reg";
  std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n" << settings << "\n";
  std::string said;
  const int status = RunWineTool(session, {session.wine, "regedit", "/S", path}, &said);
  if (status != 0 && error != nullptr) *error = ToolFailure("regedit", status, said);
  return status == 0;
}

std::string ManagedSetting(bool managed) {
  return std::string("[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n") + "\"Managed\"=\"" +
         (managed ? "Y" : "N") + "\"";
}

}  // namespace

// Our prefix, no debug chatter, and no offer to install Wine's .NET and HTML engines, which
// would go to the network.
std::vector<std::string> WineCommand(const WineSession& session) {
  return {"env",
          "-u",
          "TMPDIR",
          "WINEPREFIX=" + session.prefix,
          "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml="};
}

std::string WineShellCommand(const WineSession& session) {
  std::string words;
  for (const std::string& word : WineCommand(session)) words += "'" + word + "' ";
  return words + "'" + session.wine + "'";
}

bool StartWineSession(WineSession& session, const std::string& wine, bool managed,
                      bool with_window_manager, std::string& error) {
  XSessionSetup setup;
  if (with_window_manager) setup.manager = WindowManager::Openbox;
  return StartWineSession(session, wine, managed, setup, error);
}

bool StartWineSession(WineSession& session, const std::string& wine, bool managed,
                      const XSessionSetup& setup, std::string& error) {
  std::string templ = (fs::temp_directory_path() / "zirkulon-wine-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) return error = "cannot make a Wine prefix", false;
  session.prefix = templ;
  session.wine = wine;
  if (!StartXSession(session.x, setup, error)) return StopWineSession(session), false;
  if (!StartWinePrefix(session, wine, error)) return StopWineSession(session), false;
  // NOTE: nothing else is set: Direct3D's command-stream thread stays on, as Wine ships it, so
  // that the tests see what a user of a default Wine gets.
  if (!managed && !ImportRegistry(session, ManagedSetting(managed), &error)) {
    return StopWineSession(session), false;
  }
  return true;
}

bool StartWinePrefix(WineSession& session, const std::string& wine, std::string& error) {
  if (session.prefix.empty()) {
    std::string templ = (fs::temp_directory_path() / "zirkulon-wine-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return error = "cannot make a Wine prefix", false;
    session.prefix = templ;
  }
  session.wine = wine;
  // NOTE: made with the display there: Wine sets up its display devices on the first start
  // that has one, and a Direct3D 9 program started first would find no adapter.
  // NOTE: on a heavily loaded machine wineboot once failed to make a fresh prefix (status 1,
  // "failed to open" the 32-bit rundll32, c0000135), which is Wine's set-up and none of the
  // program's: the prefix, ours from mkdtemp, is made again from nothing, at most three times,
  // and every failure is told.
  error.clear();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::string said;
    const int status = RunWineTool(session, {wine, "wineboot", "-i"}, &said);
    if (status == 0) return true;
    error += (error.empty() ? "" : "; then ") + ToolFailure("wineboot", status, said);
    EndWineServer(session);
    std::error_code ignored;
    fs::remove_all(session.prefix, ignored);
    fs::create_directory(session.prefix, ignored);
  }
  return false;
}

bool SetWineCommandStreamThread(const WineSession& session, bool on) {
  return ImportRegistry(session, std::string("[HKEY_CURRENT_USER\\Software\\Wine\\Direct3D]\n") +
                                     "\"csmt\"=dword:0000000" + (on ? "1" : "0"));
}

bool SetWineManaged(const WineSession& session, bool managed) {
  return ImportRegistry(session, ManagedSetting(managed));
}

bool SetWineLogPixels(const WineSession& session, int dots_per_inch, std::string& error) {
  char value[16];
  std::snprintf(value, sizeof value, "%08x", dots_per_inch);
  if (!ImportRegistry(session,
                      std::string("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                                  "\"LogPixels\"=dword:") +
                          value,
                      &error)) {
    return false;
  }
  // NOTE: Wine 10 gives a monitor (GetDpiForWindow of a per-monitor aware window) the DPI it
  // read when the prefix's Wine server started, and only the system DPI from a later change;
  // ending the server makes the next program start a session at the new DPI (Wine 8 gave each new
  // program the new one).
  std::string said;
  const int status = EndWineServer(session, &said);
  if (status != 0) error = ToolFailure("wineserver -w", status, said);
  return status == 0;
}

void StopWineSession(WineSession& session) {
  if (!session.prefix.empty()) {
    EndWineServer(session);
    std::error_code ignored;
    fs::remove_all(session.prefix, ignored);
  }
  session.prefix.clear();
  StopXSession(session.x);
}

pid_t StartWindowsProgram(const WineSession& session, const std::string& exe,
                          const std::vector<std::string>& settings, const std::string& stderr_path,
                          bool as_from_explorer, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = WineCommand(session);
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.push_back(session.wine);
  if (as_from_explorer) argv.insert(argv.end(), {"start", "/wait", "/unix"});
  argv.push_back(exe);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return StartCommand(argv, session.x.display, stderr_path);
}
