// The private Wine prefix behind the Windows end-to-end tests and benchmarks. Wine runs as the
// user runs it; only the prefix is ours, so that nothing outside the test changes.
#include "tests/wine_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The settings every Wine command of the session gets: our prefix, no debug chatter, and no
// offer to install Wine's .NET and HTML engines, which would go to the network.
std::vector<std::string> WineSettings(const WineSession& session) {
  return {"WINEPREFIX=" + session.prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// Runs a Wine tool on the session's display to the end; its exit status, or -1.
int RunWineTool(const WineSession& session, const std::vector<std::string>& command) {
  std::vector<std::string> argv{"env"};
  for (const std::string& setting : WineSettings(session)) argv.push_back(setting);
  argv.insert(argv.end(), command.begin(), command.end());
  return WaitForExit(StartCommand(argv, session.x.display, "/dev/null"), 120s);
}

// The Wine server beside the loader (Debian's wine64 keeps both in /usr/lib/wine), else the
// one on the PATH.
std::string WineServer(const WineSession& session) {
  const fs::path beside = fs::path(session.wine).parent_path() / "wineserver";
  return fs::exists(beside) ? beside.string() : "wineserver";
}

// Imports registry settings ("[key]" lines and values) into the prefix; false on failure.
bool ImportRegistry(const WineSession& session, const std::string& settings) {
  const std::string path = session.prefix + "/zirkulon-test.reg";
  std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n" << settings << "\n";
  return RunWineTool(session, {session.wine, "regedit", "/S", path}) == 0;
}

}  // namespace

bool StartWineSession(WineSession& session, const std::string& wine, bool managed,
                      bool with_window_manager, std::string& error) {
  std::string templ = (fs::temp_directory_path() / "zirkulon-wine-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) return error = "cannot make a Wine prefix", false;
  session.prefix = templ;
  session.wine = wine;
  if (!StartXSession(session.x, with_window_manager, error)) return StopWineSession(session), false;
  // NOTE: made with the display there: Wine sets up its display devices on the first start
  // that has one, and a Direct3D 9 program started first would find no adapter.
  if (RunWineTool(session, {wine, "wineboot", "-i"}) != 0) {
    return StopWineSession(session), error = "wineboot failed", false;
  }
  // NOTE: wined3d's command-stream thread spins between frames, a core's worth of CPU per
  // program on a software renderer; many programs run side by side here, so it is off.
  if (!ImportRegistry(session,
                      "[HKEY_CURRENT_USER\\Software\\Wine\\Direct3D]\n\"csmt\"=dword:00000000") ||
      !SetWineManaged(session, managed)) {
    return StopWineSession(session), error = "regedit failed", false;
  }
  return true;
}

bool SetWineCommandStreamThread(const WineSession& session, bool on) {
  return ImportRegistry(session, std::string("[HKEY_CURRENT_USER\\Software\\Wine\\Direct3D]\n") +
                                     "\"csmt\"=dword:0000000" + (on ? "1" : "0"));
}

bool SetWineManaged(const WineSession& session, bool managed) {
  return ImportRegistry(session, std::string("[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n") +
                                     "\"Managed\"=\"" + (managed ? "Y" : "N") + "\"");
}

void StopWineSession(WineSession& session) {
  if (!session.prefix.empty()) {
    RunWineTool(session, {WineServer(session), "-k"});
    RunWineTool(session, {WineServer(session), "-w"});
    std::error_code ignored;
    fs::remove_all(session.prefix, ignored);
  }
  session.prefix.clear();
  StopXSession(session.x);
}

pid_t StartWindowsProgram(const WineSession& session, const std::string& exe,
                          const std::vector<std::string>& settings, const std::string& stderr_path,
                          bool as_from_explorer) {
  std::vector<std::string> argv{"env"};
  for (const std::string& setting : WineSettings(session)) argv.push_back(setting);
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.push_back(session.wine);
  if (as_from_explorer) argv.insert(argv.end(), {"start", "/wait", "/unix"});
  argv.push_back(exe);
  return StartCommand(argv, session.x.display, stderr_path);
}
