// Tests of zirkulon-capture, run as a user runs it: its PNG files and raw frames hold exactly
// the screens the in-memory backend shows, and bad calls fail clearly and write nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/demux.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/demos.h"
#include "tests/support/case_names.h"
#include "tests/support/memory_run.h"
#include "tests/support/png_screen.h"

namespace {

namespace fs = std::filesystem;

std::string CaptureToolSlurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Result {
  int status = -1;
  std::string out, err;
};

// A fresh directory for the files, removed afterwards, and a way to run the tool into it.
class CaptureTool : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zirkulon-capture-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(Dir());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Dir() const { return root_ / "frames"; }

  // Runs the tool through the shell; `prefix` goes before it (a ulimit), stdout to `stdout_to`
  // when given.
  Result Run(const std::string& arguments, const std::string& prefix = "",
             const std::string& stdout_to = "") const {
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    const std::string command = prefix + std::string(ZIRKULON_CAPTURE) + " " + arguments + " >" +
                                (stdout_to.empty() ? out.string() : stdout_to) + " 2>" +
                                err.string() + " </dev/null";
    const int wait_status = std::system(command.c_str());
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, Slurp(out), Slurp(err)};
  }

  // Starts the tool (or `program`, a build of it) without a shell, so that a signal reaches it
  // and nothing else: stderr to root_/stderr, stdout to `stdout_fd` when given, with
  // `environment` ("NAME=value") added.
  pid_t Spawn(const std::vector<std::string>& arguments, int stdout_fd = -1,
              const std::vector<std::string>& environment = {},
              const char* program = ZIRKULON_CAPTURE) const {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    for (const std::string& variable : environment)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits until a run started with Spawn has published `file`; false after 20 seconds.
  static bool WaitForFile(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<std::string> Files() const { return FilesIn(Dir()); }

  static std::vector<std::string> FilesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Slurp(const fs::path& path) { return CaptureToolSlurp(path); }

  fs::path root_;
};

TEST_F(CaptureTool, PngFilesHoldAWholeCycleOfEachDemoExactly) {
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    const std::string name = demo->name;
    const MemoryRun shown = RunOnMemory(*demo, {.close_after = DotCount});
    const Result result = Run("--frames 0-255 --output " + Dir().string() + " " + name);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto files = Files();
    ASSERT_EQ(files.size(), 256u) << name;
    for (int frame = 0; frame < DotCount; ++frame) {
      char expected_name[64];
      std::snprintf(expected_name, sizeof expected_name, "%s-%05d.png", name.c_str(), frame);
      ASSERT_EQ(files[frame], expected_name);
      const Screen decoded = DecodePngScreen(Dir() / files[frame]);
      ASSERT_FALSE(decoded.empty()) << files[frame] << " is no 640 x 480 PNG";
      EXPECT_EQ(HashScreen(decoded), shown.hashes[frame]) << files[frame];
    }
    fs::remove_all(Dir());
    fs::create_directory(Dir());
  }
}

TEST_F(CaptureTool, RawFramesAreRgbTriplesOfTheChosenFrames) {
  const MemoryRun shown = RunOnMemory(TrailDemo, {.close_after = 12, .keep_frames = {9, 10}});
  const Result result = Run("--raw -f 9-10 zirkulon-trail");
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.out.size(), 2u * ScreenPixelCount * 3);
  for (int frame : {9, 10}) {
    const Screen& screen = shown.screens.at(frame);
    const char* rgb = result.out.data() + (frame - 9) * ScreenPixelCount * 3;
    int mismatches = 0;
    for (int i = 0; i < ScreenPixelCount; ++i) {
      const Pixel p = screen[i];
      mismatches += static_cast<std::uint8_t>(rgb[3 * i]) != ((p >> 16) & 0xFF) ||
                    static_cast<std::uint8_t>(rgb[3 * i + 1]) != ((p >> 8) & 0xFF) ||
                    static_cast<std::uint8_t>(rgb[3 * i + 2]) != (p & 0xFF);
    }
    EXPECT_EQ(mismatches, 0) << "frame " << frame;
  }
}

TEST_F(CaptureTool, WritesFrameZeroByDefaultAndHelpsOnRequest) {
  const Result help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: zirkulon-capture"), std::string::npos);
  const Result version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zirkulon-capture ") + ZIRKULON_VERSION + "\n");
  const Result result = Run("-o " + Dir().string() + " zirkulon");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"zirkulon-00000.png"});
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Dir() / "zirkulon-00000.png").permissions()),
            0666 & ~mask)
      << "pictures get the mode of any new file, not a private one";
}

struct BadCall {
  const char* name;
  std::string arguments;  // {dir} stands for the output directory
  int status;
  std::string message;         // a part of the one line on stderr
  std::string stdout_to = "";  // where standard output goes, when not to a file of the test's
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const BadCall& row, std::ostream* out) { *out << row.name; }
};

class CaptureToolRefuses : public CaptureTool, public testing::WithParamInterface<BadCall> {};

TEST_P(CaptureToolRefuses, WithOneLineAndNothingWritten) {
  const BadCall& c = GetParam();
  std::string arguments = c.arguments;
  if (const auto at = arguments.find("{dir}"); at != std::string::npos) {
    arguments.replace(at, 5, Dir().string());
  }
  const Result result = Run(arguments, "", c.stdout_to);
  EXPECT_EQ(result.status, c.status);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("zirkulon-capture: ")) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CaptureTool, CaptureToolRefuses,
    testing::Values(
        BadCall{"UnknownDemo", "-o {dir} zirkulon-sparkle", 2, "unknown demo 'zirkulon-sparkle'"},
        BadCall{"NoDemo", "-o {dir}", 2, "name one demo"},
        BadCall{"TwoDemos", "-o {dir} zirkulon zirkulon-trail", 2, "name one demo"},
        BadCall{"BackwardRange", "-f 5-3 -o {dir} zirkulon", 2, "bad frame range '5-3'"},
        BadCall{"WordRange", "-f abc -o {dir} zirkulon", 2, "bad frame range 'abc'"},
        BadCall{"EmptyRange", "-f '' -o {dir} zirkulon", 2, "bad frame range ''"},
        BadCall{"OpenRange", "-f 4- -o {dir} zirkulon", 2, "bad frame range '4-'"},
        BadCall{"NegativeFrame", "--frames=-3 -o {dir} zirkulon", 2, "bad frame range '-3'"},
        BadCall{"FrameTooLate", "-f 100000 -o {dir} zirkulon", 2, "bad frame range '100000'"},
        BadCall{"UnknownOption", "--colour -o {dir} zirkulon", 2, "unknown option --colour"},
        BadCall{"UnknownInShortGroup", "-zo {dir} zirkulon", 2, "unknown option -z "},
        BadCall{"ValueForFlag", "--force=yes -o {dir} zirkulon", 2, "--force takes no value"},
        BadCall{"ValueForHelp", "--help=me zirkulon", 2, "option --help takes no value"},
        BadCall{"UnknownAfterLongOption", "--frames=3 -zo {dir} zirkulon", 2, "unknown option -z "},
        BadCall{"LongOptionWithoutValue", "zirkulon --outp", 2, "option --outp needs a value"},
        BadCall{"RawWithOutput", "--raw -o {dir} zirkulon", 2, "takes no --output"},
        BadCall{"RawWithForce", "--raw --force zirkulon", 2, "takes no --output or --force"},
        BadCall{"RawAndAnimation", "--raw --animation={dir}/a.webp zirkulon", 2, "at most one"},
        BadCall{"AnimationWithOutput", "--animation a.webp -o {dir} zirkulon", 2, "no --output"},
        BadCall{"HelpOnFullDisk", "--help", 1, "cannot write to standard output", "/dev/full"},
        BadCall{"VersionOnFullDisk", "--version", 1, "cannot write", "/dev/full"},
        BadCall{"FileAsParent", "-o /etc/hostname/frames zirkulon", 1, "Not a directory"},
        BadCall{"FileAsDirectory", "-o /etc/hostname zirkulon", 1, "is not a directory"},
        BadCall{"UnwritableDirectory", "-o /sys zirkulon", 1, "/sys"}),
    CaseName());

struct UnwritableCase {
  const char* name;
  // Runs the tool as a user who may not write into {dir}, or with {dir} read-only; "" where
  // this machine cannot make that so (then the row is skipped, saying why).
  std::string (*prefix)(const fs::path& directory, std::string& why_not);
  const char* reason;  // strerror's words
  friend void PrintTo(const UnwritableCase& row, std::ostream* out) { *out << row.name; }
};

// As root, the permission bits do not stop a write: the tool then runs as nobody.
std::string WithoutWritePermission(const fs::path& directory, std::string& why_not) {
  fs::permissions(directory, fs::perms(0555));
  if (geteuid() != 0) return " ";
  fs::permissions(directory.parent_path(), fs::perms(0755));
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((as_nobody + "test -x " ZIRKULON_CAPTURE).c_str()) != 0) {
    why_not = "user nobody cannot run " ZIRKULON_CAPTURE " from where it was built";
    return "";
  }
  return as_nobody;
}

// A bind mount made read-only in a mount namespace of the tool's own: the file system refuses.
std::string OnAReadOnlyFileSystem(const fs::path& directory, std::string& why_not) {
  const std::string d = directory.string();
  const std::string namespaced = "unshare --map-root-user --mount sh -c 'mount --bind " + d + " " +
                                 d + " && mount -o remount,bind,ro " + d + " " + d;
  if (std::system((namespaced + "' 2>/dev/null").c_str()) != 0) {
    why_not = "no mount namespace can be made here";
    return "";
  }
  return namespaced + " && exec \"$0\" \"$@\"' ";
}

class CaptureToolOnUnwritableDirectory : public CaptureTool,
                                         public testing::WithParamInterface<UnwritableCase> {};

// The tool finds out before it makes any frame, says so in one line naming the directory, and
// writes nothing there.
TEST_P(CaptureToolOnUnwritableDirectory, RefusesBeforeAnyFrame) {
  const UnwritableCase& c = GetParam();
  std::string why_not;
  const std::string prefix = c.prefix(Dir(), why_not);
  if (prefix.empty()) GTEST_SKIP() << why_not;
  const Result result = Run("-f 0-2 -o " + Dir().string() + " zirkulon", prefix);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "zirkulon-capture: cannot write into " + Dir().string() + ": " + c.reason + "\n");
  EXPECT_TRUE(Files().empty());
  fs::permissions(Dir(), fs::perms(0755));  // so that the fixture can remove it
}

INSTANTIATE_TEST_SUITE_P(CaptureTool, CaptureToolOnUnwritableDirectory,
                         testing::Values(UnwritableCase{"WithoutWritePermission",
                                                        WithoutWritePermission,
                                                        "Permission denied"},
                                         UnwritableCase{"ReadOnlyFileSystem", OnAReadOnlyFileSystem,
                                                        "Read-only file system"}),
                         CaseName());

TEST_F(CaptureTool, OverwritesOnlyWhenForced) {
  const fs::path existing = Dir() / "zirkulon-trail-00001.png";
  std::ofstream(existing) << "keep me";
  const Result refused = Run("-f 0-2 -o " + Dir().string() + " zirkulon-trail");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("exists (use --force to overwrite)"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"zirkulon-trail-00001.png"});
  EXPECT_EQ(Slurp(existing), "keep me");

  const Result forced = Run("--force -f 0-2 -o " + Dir().string() + " zirkulon-trail");
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Files().size(), 3u);
  EXPECT_FALSE(DecodePngScreen(existing).empty());
}

// What a user would notice of a file: its bytes, its identity, its mode (and so its kind) and
// its time.
struct FileState {
  std::string bytes;
  ino_t inode;
  mode_t mode;
  std::int64_t modified_ns;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  const std::string bytes = S_ISREG(info.st_mode) ? CaptureToolSlurp(path) : "";
  return {bytes, info.st_ino, info.st_mode,
          info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

std::map<std::string, FileState> Snapshot(const fs::path& directory) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::directory_iterator(directory))
    files[entry.path().filename()] = StateOf(entry.path());
  return files;
}

// The exit status, or -1 after `limit` (then it is killed) or if a signal ended it.
int WaitForStatus(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What may stand where a file would go and is no file. It is never replaced, --force or not:
// the run changes nothing, and its refusal does not suggest --force, which would not help.
enum class Node { NamedPipe, Directory, Socket, CharacterDevice };

struct InTheWay {
  const char* name;
  Node node;
  std::string kind;  // as the refusal names it
  friend void PrintTo(const InTheWay& row, std::ostream* out) { *out << row.name; }
};

// Makes the node at `path`: 0, or the errno of the failure.
int MakeNode(Node node, const fs::path& path) {
  switch (node) {
    case Node::NamedPipe:
      return mkfifo(path.c_str(), 0644) == 0 ? 0 : errno;
    case Node::Directory:
      return mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
    case Node::CharacterDevice:  // what /dev/null is
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? 0 : errno;
    case Node::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.string().size() >= sizeof address.sun_path) return ENAMETOOLONG;
      std::strcpy(address.sun_path, path.c_str());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return errno;
      const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      const int error = bound == 0 ? 0 : errno;
      close(fd);  // the socket's file stays
      return error;
    }
  }
  return EINVAL;
}

class NodeInTheWay : public CaptureTool, public testing::WithParamInterface<InTheWay> {};

TEST_P(NodeInTheWay, IsRefusedWithOrWithoutForceAndNothingChanges) {
  const InTheWay& c = GetParam();
  const fs::path frame = Dir() / "zirkulon-trail-00000.png", animation = Dir() / "loop.webp";
  for (const fs::path& target : {frame, animation}) {
    if (const int error = MakeNode(c.node, target); error != 0) {
      if (error == EPERM && c.node == Node::CharacterDevice)
        GTEST_SKIP() << "mknod of a device needs root (CAP_MKNOD): " << std::strerror(error);
      FAIL() << "cannot make " << target << ": " << std::strerror(error);
    }
  }
  // A file a forced run would replace on the way, were it not refused before the first frame.
  std::ofstream(Dir() / "zirkulon-trail-00001.png") << "mine";
  const auto before = Snapshot(Dir());
  const FileState folder = StateOf(Dir());
  for (const std::string force : {"", "--force "}) {
    for (const fs::path& target : {frame, animation}) {
      const std::string output =
          target == animation ? "--animation " + animation.string() : "-o " + Dir().string();
      const std::string arguments = force + "-f 0-2 " + output + " zirkulon-trail";
      SCOPED_TRACE(arguments);
      const Result result = Run(arguments);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "zirkulon-capture: " + target.string() + " is " + c.kind +
                                ", not a regular file; not replacing it\n");
      EXPECT_EQ(result.err.find("--force"), std::string::npos) << result.err;
      EXPECT_TRUE(Snapshot(Dir()) == before) << "files now: " << testing::PrintToString(Files());
      // Not even a temporary file came and went: the refusal came before any writing.
      EXPECT_TRUE(StateOf(Dir()) == folder);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CaptureTool, NodeInTheWay,
                         testing::Values(InTheWay{"NamedPipe", Node::NamedPipe, "a named pipe"},
                                         InTheWay{"Directory", Node::Directory, "a directory"},
                                         InTheWay{"Socket", Node::Socket, "a socket"},
                                         InTheWay{"CharacterDevice", Node::CharacterDevice,
                                                  "a character device"}),
                         CaseName());

// A symbolic link is a file that exists; --force replaces the link itself, never what it points
// to, even when that is a pipe.
TEST_F(CaptureTool, ForceReplacesASymbolicLinkNotWhatItPointsTo) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "theirs.png") << "not mine to replace";
  const auto pointed_at = Snapshot(elsewhere);
  for (const char* pointee : {"theirs.png", "nothing-there.png"}) {
    for (const std::string target : {"zirkulon-trail-00000.png", "loop.webp"}) {
      const fs::path link = Dir() / target;
      fs::create_symlink(elsewhere / pointee, link);
      const std::string output =
          target == "loop.webp" ? "--animation " + link.string() : "-o " + Dir().string();
      const std::string arguments = "-f 0-1 " + output + " zirkulon-trail";
      SCOPED_TRACE(std::string(pointee) + ": " + arguments);
      const Result refused = Run(arguments);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err,
                "zirkulon-capture: " + link.string() + " exists (use --force to overwrite)\n");
      EXPECT_TRUE(fs::is_symlink(link));

      const Result forced = Run("--force " + arguments);
      EXPECT_EQ(forced.status, 0) << forced.err;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << "the link became the file";
      EXPECT_EQ(Files().size(), target == "loop.webp" ? 1u : 2u) << testing::PrintToString(Files());
      EXPECT_TRUE(Snapshot(elsewhere) == pointed_at) << "what the link pointed to is untouched";
      fs::remove_all(Dir());
      fs::create_directory(Dir());
    }
  }
}

// A link to a pipe or a device counts as what it points to: --force must not turn
// /dev/stdout, a link to the terminal or a pipe, into a picture.
TEST_F(CaptureTool, ALinkToWhatIsNotARegularFileIsRefusedWithOrWithoutForce) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  ASSERT_EQ(mkfifo((elsewhere / "pipe").c_str(), 0644), 0);
  struct Pointee {
    fs::path path;
    const char* kind;
  };
  for (const Pointee& pointee : {Pointee{elsewhere / "pipe", "a link to a named pipe"},
                                 Pointee{elsewhere, "a link to a directory"},
                                 Pointee{"/dev/null", "a link to a character device"}}) {
    for (const std::string target : {"zirkulon-trail-00000.png", "loop.webp"}) {
      const fs::path link = Dir() / target;
      fs::create_symlink(pointee.path, link);
      const std::string output =
          target == "loop.webp" ? "--animation " + link.string() : "-o " + Dir().string();
      for (const std::string force : {"", "--force "}) {
        const std::string arguments = force + "-f 0-1 " + output + " zirkulon-trail";
        SCOPED_TRACE(pointee.path.string() + ": " + arguments);
        const Result refused = Run(arguments);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "zirkulon-capture: " + link.string() + " is " + pointee.kind +
                                   ", not a regular file; not replacing it\n");
        EXPECT_TRUE(fs::is_symlink(link)) << "the link is still there";
        EXPECT_EQ(Files().size(), 1u) << testing::PrintToString(Files());
      }
      fs::remove(link);
    }
  }
  EXPECT_TRUE(fs::is_fifo(elsewhere / "pipe"));
}

// A pipe made where a later frame goes while the run is under way, after the run has checked
// the names: refused when the run comes to it, with or without --force, and the run undone.
struct LatePipe {
  const char* name;
  bool force;  // replacing the earlier files; without it, writing new ones beside them
  friend void PrintTo(const LatePipe& row, std::ostream* out) { *out << row.name; }
};

class PipeMadeDuringTheRun : public CaptureTool, public testing::WithParamInterface<LatePipe> {};

// The highest frame of the trail demo in `directory`, -1 when none.
int LastTrailFrameIn(const fs::path& directory) {
  int last = -1;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename();
    int frame = -1;
    char expected[64];
    if (std::sscanf(name.c_str(), "zirkulon-trail-%5d.png", &frame) == 1 &&
        std::snprintf(expected, sizeof expected, "zirkulon-trail-%05d.png", frame) > 0 &&
        name == expected)
      last = std::max(last, frame);
  }
  return last;
}

TEST_P(PipeMadeDuringTheRun, IsRefusedWhenTheRunComesToItAndTheRunUndone) {
  const LatePipe& c = GetParam();
  ASSERT_EQ(Run("-f 0-9 -o " + Dir().string() + " zirkulon-trail").status, 0);
  const auto before = Snapshot(Dir());
  const pid_t pid = c.force ? Spawn({"--force", "-f", "0-99999", "-o", Dir(), "zirkulon-trail"})
                            : Spawn({"-f", "10-99999", "-o", Dir(), "zirkulon-trail"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForFile(Dir() / "zirkulon-trail-00030.png"));
  // Held still, the run cannot reach the pipe's frame before the pipe is there: the frames
  // after the last one published have not been published yet.
  kill(pid, SIGSTOP);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  char name[64];
  std::snprintf(name, sizeof name, "zirkulon-trail-%05d.png", LastTrailFrameIn(Dir()) + 50);
  const fs::path pipe = Dir() / name;
  EXPECT_EQ(mkfifo(pipe.c_str(), 0644), 0) << std::strerror(errno);
  const FileState pipe_state = StateOf(pipe);
  kill(pid, SIGCONT);
  EXPECT_EQ(WaitForStatus(pid, std::chrono::seconds(30)), 1);
  EXPECT_EQ(Slurp(root_ / "stderr"), "zirkulon-capture: " + pipe.string() +
                                         " is a named pipe, not a regular file; " +
                                         "not replacing it\n");
  EXPECT_TRUE(StateOf(pipe) == pipe_state) << "the pipe is as it was";
  auto after = Snapshot(Dir());
  after.erase(name);
  EXPECT_TRUE(after == before) << "files now: " << Files().size();
}

INSTANTIATE_TEST_SUITE_P(CaptureTool, PipeMadeDuringTheRun,
                         testing::Values(LatePipe{"Forced", true}, LatePipe{"WithoutForce", false}),
                         CaseName());

// A run that fails part way must leave every earlier file exactly as it was, and take away the
// new ones. Forced, it replaces the trail demo's earlier frames; without --force it writes the
// trail demo's frames beside the plain demo's.
struct Failure {
  const char* name;
  std::string prefix;  // shell commands before the tool
  bool force;
  bool directory_in_the_way;  // a directory where frame 20's file would go
  std::string message;
  friend void PrintTo(const Failure& row, std::ostream* out) { *out << row.name; }
};

class FailedRun : public CaptureTool, public testing::WithParamInterface<Failure> {};

TEST_P(FailedRun, LeavesEveryEarlierFileAsItWas) {
  const Failure& c = GetParam();
  const std::string earlier = c.force ? "zirkulon-trail" : "zirkulon";
  ASSERT_EQ(Run("-f 0-9 -o " + Dir().string() + " " + earlier).status, 0);
  std::ofstream(Dir() / (earlier + "-00003.png")) << "not a picture, but mine";
  if (c.directory_in_the_way) fs::create_directory(Dir() / "zirkulon-trail-00020.png");
  const auto before = Snapshot(Dir());
  const std::string force = c.force ? "--force " : "";
  const Result result = Run(force + "-f 0-20 -o " + Dir().string() + " zirkulon-trail", c.prefix);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(Snapshot(Dir()) == before) << "files now: " << testing::PrintToString(Files());
}

// A file size limit of 1 KB lets the trail demo's frame 0 (711 bytes) through and stops frame 1,
// as a full disk would. dash counts ulimit -f in 512-byte blocks.
INSTANTIATE_TEST_SUITE_P(
    CaptureTool, FailedRun,
    testing::Values(Failure{"DirectoryInTheWay", "", true, true, "00020.png is a directory"},
                    Failure{"DiskFullAfterTheFirstFrame", "ulimit -f 2; ", true, false,
                            "zirkulon-trail-00001.png: File too large"},
                    Failure{"DiskFullAfterTheFirstFrameWithoutForce", "ulimit -f 2; ", false, false,
                            "zirkulon-trail-00001.png: File too large"}),
    CaseName());

// What makes the tests' build of the tool raise a signal after writing its last file.
constexpr const char* TestSignalVariable = "ZIRKULON_CAPTURE_TEST_SIGNAL_AFTER_WRITING";

// Only the tests' build reads that variable: the program that ships holds no test hook, and the
// rows below that use the hook run a build that has it.
struct Build {
  const char* name;
  const char* program;
  bool reads_test_variable;
  friend void PrintTo(const Build& row, std::ostream* out) { *out << row.name; }
};

class CaptureBuild : public testing::TestWithParam<Build> {};

TEST_P(CaptureBuild, ReadsTheTestVariableOnlyInTheTestsBuild) {
  const Build& c = GetParam();
  const std::string bytes = CaptureToolSlurp(c.program);
  ASSERT_FALSE(bytes.empty()) << "cannot read " << c.program;
  EXPECT_EQ(bytes.find(TestSignalVariable) != std::string::npos, c.reads_test_variable)
      << c.program;
}

INSTANTIATE_TEST_SUITE_P(CaptureTool, CaptureBuild,
                         testing::Values(Build{"Shipped", ZIRKULON_CAPTURE, false},
                                         Build{"TestsOwn", ZIRKULON_CAPTURE_TEST_SIGNAL, true}),
                         CaseName());

// A signal ends a run with 128 + the signal, every file as it was before the run: mid-run, or
// once the last frame is shown, while the last files are written.
struct Interruption {
  const char* name;
  int signal;
  bool animation = false;        // writing one animated WebP instead of PNG files
  bool force = false;            // replacing the earlier files, not writing new ones beside them
  bool while_finishing = false;  // raised by the tool itself, after writing its last file
  const char* into = "";         // below the test's directory and missing: made, then taken away
  friend void PrintTo(const Interruption& row, std::ostream* out) { *out << row.name; }
};

class InterruptedRun : public CaptureTool, public testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedRun, EndsWithTheSignalsStatusAndLeavesNothingBehind) {
  const Interruption& c = GetParam();
  ASSERT_EQ(Run("-f 0-9 -o " + Dir().string() + " zirkulon-trail").status, 0);
  const auto before = Snapshot(Dir());
  std::vector<std::string> arguments{
      "-f", std::string(c.force ? "0" : "10") + "-" + (c.while_finishing ? "40" : "99999")};
  if (c.force) arguments.push_back("--force");
  const fs::path target = Dir() / c.into;
  for (const std::string& argument :
       c.animation ? std::vector<std::string>{"--animation", target / "loop.webp"}
                   : std::vector<std::string>{"-o", target})
    arguments.push_back(argument);
  arguments.push_back("zirkulon-trail");
  // No signal from outside can be timed to come after the last frame and before the end: the
  // tests' build raises it itself.
  std::vector<std::string> environment;
  if (c.while_finishing)
    environment.push_back(std::string(TestSignalVariable) + "=" + std::to_string(c.signal));
  const pid_t pid = Spawn(arguments, -1, environment,
                          c.while_finishing ? ZIRKULON_CAPTURE_TEST_SIGNAL : ZIRKULON_CAPTURE);
  ASSERT_GT(pid, 0);
  if (c.animation && !c.while_finishing) {
    EXPECT_TRUE(WaitForFile(target));  // the directories are made before the first frame
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a good many frames encoded
  } else if (!c.while_finishing) {
    // Mid-run: old files replaced (with --force) and new ones made.
    EXPECT_TRUE(WaitForFile(target / "zirkulon-trail-00030.png"));
  }
  if (!c.while_finishing) kill(pid, c.signal);
  EXPECT_EQ(WaitForStatus(pid, std::chrono::seconds(30)), 128 + c.signal);
  const std::string errors = Slurp(root_ / "stderr");
  EXPECT_EQ(errors,
            std::string("zirkulon-capture: interrupted by SIG") + sigabbrev_np(c.signal) + "\n");
  EXPECT_TRUE(Snapshot(Dir()) == before) << "files now: " << Files().size();
}

INSTANTIATE_TEST_SUITE_P(
    CaptureTool, InterruptedRun,
    testing::Values(
        Interruption{.name = "Interrupt", .signal = SIGINT, .force = true},
        Interruption{.name = "Terminate", .signal = SIGTERM, .force = true},
        Interruption{.name = "HangUp", .signal = SIGHUP, .force = true},
        Interruption{.name = "Quit", .signal = SIGQUIT, .force = true},
        Interruption{.name = "InterruptWithoutForce", .signal = SIGINT},
        Interruption{.name = "HangUpDuringAnimation", .signal = SIGHUP, .animation = true},
        Interruption{.name = "TerminateWhileFinishing",
                     .signal = SIGTERM,
                     .force = true,
                     .while_finishing = true},
        Interruption{.name = "TerminateWhileFinishingWithoutForce",
                     .signal = SIGTERM,
                     .while_finishing = true},
        Interruption{.name = "HangUpWhileFinishingAnimation",
                     .signal = SIGHUP,
                     .animation = true,
                     .while_finishing = true},
        Interruption{
            .name = "InterruptIntoMissingDirectories", .signal = SIGINT, .into = "made/here"},
        Interruption{.name = "HangUpDuringAnimationIntoMissingDirectories",
                     .signal = SIGHUP,
                     .animation = true,
                     .into = "made/here"},
        Interruption{.name = "TerminateWhileFinishingAnimationIntoMissingDirectories",
                     .signal = SIGTERM,
                     .animation = true,
                     .while_finishing = true,
                     .into = "made/here"}),
    CaseName());

// A reader that stops reading, as `| head -c 10` does, has had what it wanted: the raw run
// ends there, quietly and successfully.
TEST_F(CaptureTool, RawRunEndsQuietlyWhenTheReaderClosesThePipe) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const pid_t pid = Spawn({"--raw", "-f", "0-99999", "zirkulon-trail"}, pipe_ends[1]);
  close(pipe_ends[1]);
  ASSERT_GT(pid, 0);
  char first[10];
  EXPECT_EQ(read(pipe_ends[0], first, sizeof first), static_cast<ssize_t>(sizeof first));
  close(pipe_ends[0]);
  EXPECT_EQ(WaitForStatus(pid, std::chrono::seconds(30)), 0) << "-1: killed by a signal";
  EXPECT_EQ(Slurp(root_ / "stderr"), "");
}

// Where files can go: an existing directory, missing ones made on the way, and a FAT
// filesystem, which has no hard links.
struct Destination {
  const char* name;
  std::string subdirectory;  // below the test's directory
  bool fat;                  // a FAT image mounted there through FUSE
  friend void PrintTo(const Destination& row, std::ostream* out) { *out << row.name; }
};

class CaptureInto : public CaptureTool, public testing::WithParamInterface<Destination> {
 protected:
  void TearDown() override {
    if (mounted_) {
      // FUSE 3 (Debian 13) names its unmounter fusermount3, FUSE 2 (Debian 12) fusermount;
      // Debian 13's fusefat comes without it, where root can still umount.
      const std::string at = (root_ / "fat").string();
      const std::string unmount = "fusermount3 -u " + at + " 2>/dev/null || fusermount -u " + at +
                                  " 2>/dev/null || umount " + at;
      EXPECT_EQ(std::system(unmount.c_str()), 0);
    }
    CaptureTool::TearDown();
  }

  // Mounts a fresh FAT image on root_/fat: "" once it is, else why not; `failed` where the
  // tools are there but fail, which fails the test, not what this system lacks.
  std::string MountFat(bool& failed) {
    failed = false;
    if (!fs::exists("/dev/fuse")) return "no /dev/fuse";
    for (const std::string tool : {"mkfs.vfat", "fusefat"}) {
      if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0) {
        return tool + " is not installed (dosfstools, fusefat)";
      }
    }
    const std::string image = (root_ / "fat.img").string(), at = (root_ / "fat").string();
    const std::string said = (root_ / "fat.err").string();
    fs::create_directory(at);
    failed = true;
    const std::string make = "truncate -s 8M " + image + " && mkfs.vfat " + image + " >" + said;
    if (std::system((make + " 2>&1").c_str()) != 0) return "mkfs.vfat failed: " + Slurp(said);
    if (std::system(("fusefat -o rw+ " + image + " " + at + " >" + said + " 2>&1").c_str()) != 0) {
      const std::string why = Slurp(said);
      // A system that allows no FUSE mounts (a container without the right) lacks them.
      failed = why.find("not permitted") == std::string::npos &&
               why.find("Permission denied") == std::string::npos;
      return "fusefat cannot mount the image: " + why;
    }
    mounted_ = true;
    if (std::system(("mountpoint -q " + at).c_str()) != 0) {
      return "fusefat ended well, yet nothing is mounted on " + at;
    }
    failed = false;
    return "";
  }

  bool mounted_ = false;
};

TEST_P(CaptureInto, WritesExactFramesAndThenRefusesToOverwrite) {
  const Destination& c = GetParam();
  if (c.fat) {
    bool failed = false;
    const std::string why = MountFat(failed);
    ASSERT_FALSE(failed) << why;
    if (!why.empty()) GTEST_SKIP() << "no FAT filesystem here: " << why;
  }
  const fs::path target = root_ / c.subdirectory;
  const MemoryRun shown = RunOnMemory(TrailDemo, {.close_after = 12});
  const std::string arguments = "-f 9-11 -o " + target.string() + " zirkulon-trail";
  const Result first = Run(arguments);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(FilesIn(target).size(), 3u) << testing::PrintToString(FilesIn(target));
  for (int frame : {9, 10, 11}) {
    char name[64];
    std::snprintf(name, sizeof name, "zirkulon-trail-%05d.png", frame);
    const fs::path file = target / name;
    EXPECT_EQ(HashScreen(DecodePngScreen(file)), shown.hashes[frame]) << file;
  }
  const auto before = Snapshot(target);
  const Result again = Run(arguments);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists (use --force to overwrite)"), std::string::npos) << again.err;
  EXPECT_TRUE(Snapshot(target) == before);
  const Result forced = Run("--force " + arguments);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(FilesIn(target).size(), 3u) << testing::PrintToString(FilesIn(target));
}

INSTANTIATE_TEST_SUITE_P(CaptureTool, CaptureInto,
                         testing::Values(Destination{"ExistingDirectory", "frames", false},
                                         Destination{"MissingDirectories", "new/deeper", false},
                                         Destination{"FatFilesystem", "fat", true}),
                         CaseName());

// The PNG files' directory (-o) and the animation's alike: missing ones, parents too, are made
// for the run, and taken away again when it fails: here with room for 512 bytes (dash counts
// ulimit -f in 512-byte blocks), too few for any frame's file (711 bytes and more) or the
// animation, enough for the error's line.
struct MadeDirectory {
  const char* name;
  std::string output;              // the output options; {made} stands for the missing directory
  std::vector<std::string> files;  // what a run that succeeds leaves in it
  friend void PrintTo(const MadeDirectory& row, std::ostream* out) { *out << row.name; }
};

class IntoMissingDirectories : public CaptureTool,
                               public testing::WithParamInterface<MadeDirectory> {
 protected:
  std::string Arguments() const {
    std::string output = GetParam().output;
    output.replace(output.find("{made}"), 6, (Dir() / "made/here").string());
    return "--frames 0-1 " + output + " zirkulon";
  }
};

TEST_P(IntoMissingDirectories, MakesThem) {
  const Result result = Run(Arguments());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"made"});
  ASSERT_TRUE(fs::is_directory(Dir() / "made/here")) << result.err;
  EXPECT_EQ(FilesIn(Dir() / "made/here"), GetParam().files);
}

TEST_P(IntoMissingDirectories, RemovesThemAfterAFailedRun) {
  const Result result = Run(Arguments(), "ulimit -f 1; ");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(Dir() / "made")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    CaptureTool, IntoMissingDirectories,
    testing::Values(
        MadeDirectory{"PngFiles", "-o {made}", {"zirkulon-00000.png", "zirkulon-00001.png"}},
        MadeDirectory{"Animation", "--animation {made}/loop.webp", {"loop.webp"}}),
    CaseName());

// The animation: every chosen frame, exactly, 1/60 s each, looping forever.
TEST_F(CaptureTool, AnimationHoldsEveryChosenFrameExactly) {
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    const MemoryRun shown = RunOnMemory(*demo, {.close_after = 40});
    const fs::path file = Dir() / (std::string(demo->name) + ".webp");
    const Result result = Run("-f 10-39 --animation " + file.string() + " " + demo->name);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string bytes = Slurp(file);
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_BGRA;  // byte order B, G, R, A: a little-endian 0xAARRGGBB
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr) << file << " is no animated WebP";
    WebPAnimInfo info;
    ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    EXPECT_EQ(info.canvas_width, unsigned(ScreenWidth));
    EXPECT_EQ(info.canvas_height, unsigned(ScreenHeight));
    EXPECT_EQ(info.loop_count, 0u) << "loops forever";
    EXPECT_EQ(info.frame_count, 30u);
    for (int frame = 10; WebPAnimDecoderHasMoreFrames(decoder); ++frame) {
      std::uint8_t* pixels = nullptr;
      int ends_ms = 0;
      ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &pixels, &ends_ms));
      const std::span<const Pixel> screen(reinterpret_cast<const Pixel*>(pixels), ScreenPixelCount);
      EXPECT_EQ(HashScreen(screen), shown.hashes[frame]) << demo->name << " frame " << frame;
      EXPECT_EQ(ends_ms, (frame - 9) * 1000 / 60) << "60 frames a second";
    }
    WebPAnimDecoderDelete(decoder);
    const Result again = Run("-f 10-39 --animation " + file.string() + " " + demo->name);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists (use --force to overwrite)"), std::string::npos) << again.err;
    EXPECT_EQ(Slurp(file), bytes);
  }
}

}  // namespace
