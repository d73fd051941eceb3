// zirkulon-capture: runs a demo through its own shell and composer on the in-memory backend
// and writes the screen after chosen frames as PNG files, one animated WebP, or raw RGB.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/memory/platform_memory.h"
#include "programs/demos.h"
#include "shell/demo_shell.h"
#include "tools/capture_files.h"
#include "tools/capture_os.h"
#include "tools/capture_test_signal.h"
#include "tools/frame_encoders.h"
#include "tools/screen_image.h"

namespace {

constexpr const char* Me = "zirkulon-capture";
// File names carry the frame number in five digits, so that they sort in frame order.
constexpr int LastFrame = 99999;
constexpr int UsageStatus = 2;
// Encoding threads: enough to keep up with the demo, few enough to leave the machine usable.
constexpr int MaxEncoders = 4;

constexpr const char* UsageStart = R"(Usage: zirkulon-capture [OPTION]... DEMO
Writes the screen of a Zirkulon demo as it stands after chosen frames, without a display.
DEMO is zirkulon or zirkulon-trail.

  -f, --frames=RANGE      the frames to write: N, or FIRST-LAST with both included;
                          frame 0 is the first frame shown (default: 0)
  -o, --output=DIR        the directory to write PNG files into, made if missing
                          (default: .)
      --force             replace regular files that already exist (never a
                          directory, device, named pipe or socket)
)";
// NOTE: the Windows build has no animated WebP, so its help does not offer it.
constexpr const char* UsageAnimation =
    R"(      --animation=FILE    write the frames as one looping, lossless animated WebP
                          at 60 frames per second instead of PNG files; FILE's
                          directory is made if missing, as with --output
)";
constexpr const char* UsageRest =
    R"(      --raw               write raw frames to standard output instead of files:
                          640 x 480 pixels of 3 bytes (red, green, blue), frame after frame
  -h, --help              show this help and exit
      --version           show the version and exit

Files are named DEMO-NNNNN.png, NNNNN the frame number: zirkulon-trail-00042.png.
A failed or interrupted run leaves every file as it was before it, and removes
the directories it made. With --raw, a reader that closes the pipe early (as
head does) ends the run quietly and well.
To make a video:
  zirkulon-capture --raw --frames 0-255 zirkulon-trail | ffmpeg -y -f rawvideo \
    -pixel_format rgb24 -video_size 640x480 -framerate 60 -i - -pix_fmt yuv420p trail.mp4
)";

// The signal that asked the run to stop, or 0: the run stops after the frame in progress and
// puts every file back as it was.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

enum class Output { PngFiles, Animation, Raw };

struct Options {
  const DemoProgram* demo = nullptr;
  int first = 0, last = 0;
  std::string directory = ".";
  std::string animation;
  bool directory_given = false;
  bool force = false;
  Output output = Output::PngFiles;
};

// Why the run failed when a signal stopped it.
std::string Interrupted() { return std::string("interrupted by SIG") + SignalName(g_stop_signal); }

// What the present hook needs while the demo runs.
struct Capture {
  const Options* options;
  RgbScreen rgb;
  WebpAnimation* animation = nullptr;
  FileChanges changes;
  std::string error;         // the first failure; nothing is written after it
  bool reader_left = false;  // standard output's reader closed it: the run ends early, and well
};

// Every line the tool writes to stderr: "zirkulon-capture: " and the message.
void Complain(const std::string& message) { std::fprintf(stderr, "%s: %s\n", Me, message.c_str()); }

[[noreturn]] void Quit(int status, const std::string& message) {
  Complain(message);
  std::exit(status);
}

// Why standard output refused what the C library wrote to it.
std::string StandardOutputError() {
  return "cannot write to standard output: " + std::string(std::strerror(errno));
}

// Prints the text to stdout and exits 0, or 1 if stdout cannot take it (a full disk, a pipe
// closed early).
[[noreturn]] void Say(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (!written) Quit(1, StandardOutputError());
  std::exit(0);
}

// A frame number: digits only, at most LastFrame.
bool ParseFrame(const std::string& text, int& frame) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  frame = std::stoi(text);
  return frame <= LastFrame;
}

bool ParseRange(const std::string& text, int& first, int& last) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) return ParseFrame(text, first) && ParseFrame(text, last);
  return ParseFrame(text.substr(0, dash), first) && ParseFrame(text.substr(dash + 1), last) &&
         first <= last;
}

const DemoProgram* FindDemo(const std::string& name) {
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    if (name == demo->name) return demo;
  }
  return nullptr;
}

enum { Force = 1000, Raw, Animation, Version };
const option LongOptions[] = {{"frames", required_argument, nullptr, 'f'},
                              {"output", required_argument, nullptr, 'o'},
                              {"force", no_argument, nullptr, Force},
                              {"raw", no_argument, nullptr, Raw},
                              {"animation", required_argument, nullptr, Animation},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, Version},
                              {nullptr, 0, nullptr, 0}};

// The argument getopt last looked at, if it is a long option: "--force" from "--force=yes".
std::string LongOptionWritten(char** argv) {
  const std::string written = argv[optind - 1];
  return written.starts_with("--") ? written.substr(0, written.find('=')) : "";
}

// Why getopt refused an option, naming it as the user wrote it: "-z" from "-zo".
[[noreturn]] void RefuseOption(int c, char** argv) {
  const std::string written = LongOptionWritten(argv);
  if (c == ':') {
    Quit(UsageStatus, "option " + (written.empty() ? std::string("-") + char(optopt) : written) +
                          " needs a value");
  }
  for (const option& known : LongOptions) {
    if (known.name != nullptr && written == std::string("--") + known.name && optopt == known.val)
      Quit(UsageStatus, "option " + written + " takes no value");
  }
  const std::string unknown = optopt != 0 ? std::string("-") + char(optopt) : written;
  Quit(UsageStatus, "unknown option " + unknown + " (see --help)");
}

void ParseOne(int c, char** argv, Options& options) {
  switch (c) {
    case 'f':
      if (!ParseRange(optarg, options.first, options.last)) {
        Quit(UsageStatus, "bad frame range '" + std::string(optarg) +
                              "': give N or FIRST-LAST, with 0 <= FIRST <= LAST <= 99999");
      }
      return;
    case 'o':
      options.directory = optarg;
      options.directory_given = true;
      return;
    case Force:
      options.force = true;
      return;
    case Raw:
      options.output = Output::Raw;
      return;
    case Animation:
      if (*optarg == '\0') Quit(UsageStatus, "--animation needs a file name");
      options.animation = optarg;
      options.output = Output::Animation;
      return;
    case 'h':
      Say(std::string(UsageStart) + (WebpAnimationBuilt() ? UsageAnimation : "") + UsageRest);
    case Version:
      Say(std::string(Me) + " " + ZIRKULON_VERSION + "\n");
    default:
      RefuseOption(c, argv);
  }
}

// Refuses what would be silently ignored: --raw and --animation write nothing into -o, and
// --raw replaces no file.
void CheckCombination(const Options& options, int outputs_given) {
  if (outputs_given > 1) Quit(UsageStatus, "give at most one of --raw and --animation");
  if (options.output == Output::Raw && (options.directory_given || options.force)) {
    Quit(UsageStatus, "--raw writes to standard output: it takes no --output or --force");
  }
  if (options.output == Output::Animation && options.directory_given) {
    Quit(UsageStatus, "--animation names its own file: it takes no --output");
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int outputs_given = 0;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":f:o:h", LongOptions, nullptr)) != -1;) {
    outputs_given += c == Raw || c == Animation;
    ParseOne(c, argv, options);
  }
  CheckCombination(options, outputs_given);
  if (optind != argc - 1)
    Quit(UsageStatus, "name one demo: zirkulon or zirkulon-trail (see --help)");
  options.demo = FindDemo(argv[optind]);
  if (options.demo == nullptr) {
    Quit(UsageStatus,
         "unknown demo '" + std::string(argv[optind]) + "': zirkulon or zirkulon-trail");
  }
  return options;
}

std::string FramePath(const Options& options, int frame) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%05d.png", options.demo->name, frame);
  return options.directory + PathSeparator() + name;
}

// The directory the files go into: -o, or the animation's own directory.
std::string TargetDirectory(const Options& options) {
  if (options.output != Output::Animation) return options.directory;
  const auto slash = options.animation.find_last_of(PathSeparators());
  if (slash == std::string::npos) return ".";
  return slash == 0 ? options.animation.substr(0, 1) : options.animation.substr(0, slash);
}

// Everything that can be checked before the first frame, so a bad call changes nothing.
std::string CheckDestination(const Options& options, FileChanges& changes) {
  const std::string directory = TargetDirectory(options);
  std::string error = MakeDirectories(directory, changes);
  if (!error.empty()) return error;
  error = CheckDirectory(directory);
  if (!error.empty()) return error;
  if (options.output == Output::Animation) return CheckTarget(options.animation, options.force);
  for (int frame = options.first; frame <= options.last && error.empty(); ++frame) {
    error = CheckTarget(FramePath(options, frame), options.force);
  }
  return error;
}

// Publishes the oldest encoded frame, or just drops it after a failure.
bool PublishOldest(Capture& capture) {
  EncodedFrame encoded;
  if (!TakeOldestFrame(encoded)) return false;
  if (capture.error.empty()) capture.error = encoded.error;
  if (capture.error.empty()) {
    capture.error = PublishFile(FramePath(*capture.options, encoded.frame), *encoded.png,
                                capture.options->force, capture.changes);
  }
  ReleaseOldestFrame();
  return true;
}

// A reader that closes the pipe has had all it wanted, as `| head -c` has: that ends the run,
// successfully and silently. Any other write error fails it.
void StandardOutputFailed(Capture& capture) {
  if (errno == EPIPE) {
    capture.reader_left = true;
  } else {
    capture.error = StandardOutputError();
  }
}

void WriteRaw(Capture& capture, const DrawingOutput& shown) {
  ToRgb(shown.pixels, capture.rgb);
  switch (WriteStandardOutput(capture.rgb, capture.error)) {
    case OutputWrite::Written:
    case OutputWrite::Failed:
      return;
    case OutputWrite::ReaderLeft:
      capture.reader_left = true;
      return;
  }
}

void CaptureFrame(Capture& capture, int frame, const DrawingOutput& shown) {
  switch (capture.options->output) {
    case Output::Raw:
      return WriteRaw(capture, shown);
    case Output::Animation:
      capture.error = AddWebpFrame(capture.animation, shown.pixels);
      if (!capture.error.empty()) capture.error = "cannot encode the animation: " + capture.error;
      return;
    case Output::PngFiles:
      while (FrameEncodersFull()) PublishOldest(capture);
      if (capture.error.empty()) HandOverFrame(frame, shown);
      return;
  }
}

void OnPresent(const DrawingOutput& shown, void* context) {
  auto& capture = *static_cast<Capture*>(context);
  const int frame = static_cast<int>(MemoryPresentCount()) - 1;
  if (!capture.error.empty() || capture.reader_left || frame > capture.options->last) return;
  if (g_stop_signal != 0) capture.error = Interrupted();
  if (capture.error.empty() && frame >= capture.options->first) CaptureFrame(capture, frame, shown);
  if (frame == capture.options->last || !capture.error.empty() || capture.reader_left)
    PostMemoryCloseRequest();
}

// Writes what was still in progress when the demo closed: the encoded frames or the animation.
void FinishOutput(Capture& capture) {
  const Options& options = *capture.options;
  if (options.output == Output::PngFiles) {
    while (PublishOldest(capture)) {
    }
    StopFrameEncoders();
  } else if (options.output == Output::Animation && capture.error.empty()) {
    FileBytes webp;
    capture.error = FinishWebpAnimation(capture.animation, webp);
    if (capture.error.empty())
      capture.error = PublishFile(options.animation, webp, options.force, capture.changes);
  } else if (options.output == Output::Raw && capture.error.empty() && !capture.reader_left &&
             std::fflush(stdout) != 0) {
    StandardOutputFailed(capture);
  }
  AfterLastFileWritten();
  if (capture.error.empty() && g_stop_signal != 0) capture.error = Interrupted();
}

void PrepareOutput(Capture& capture) {
  const Options& options = *capture.options;
  if (options.output == Output::Raw) {
    if (isatty(STDOUT_FILENO)) Quit(1, "refusing to write raw frames to a terminal; pipe them");
    return;
  }
  const std::string error = CheckDestination(options, capture.changes);
  if (!error.empty()) {
    UndoChanges(capture.changes);
    Quit(1, error);
  }
  if (options.output == Output::PngFiles) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    StartFrameEncoders(std::clamp(cores - 1, 1, MaxEncoders));
  } else if ((capture.animation = StartWebpAnimation()) == nullptr) {
    UndoChanges(capture.changes);
    Quit(1, std::string("cannot start the animation: ") + WebpAnimationRefusal());
  }
}

}  // namespace

int main(int argc, char** argv) {
  argv = Utf8Arguments(argc, argv);
  const Options options = ParseOptions(argc, argv);
  PrepareStandardStreams();
  for (int signal : StopSignals()) std::signal(signal, [](int caught) { g_stop_signal = caught; });

  Capture capture{&options, {}, nullptr, {}, {}, false};
  PrepareOutput(capture);
  ResetMemoryPlatform();
  SetMemoryPresentObserver(OnPresent, &capture);
  const int status = RunDemo(*options.demo);
  FinishOutput(capture);
  FreeWebpAnimation(capture.animation);
  if (status != 0 || !capture.error.empty()) {
    UndoChanges(capture.changes);
    if (status != 0) return status;
    Complain(capture.error);
    return g_stop_signal != 0 ? 128 + g_stop_signal : 1;
  }
  KeepChanges(capture.changes);
  return 0;
}
