// zirkulon-capture: runs a demo through its own shell and composer on the in-memory backend
// and writes the screen after chosen frames as PNG files, or as raw RGB frames to stdout.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory/platform_memory.h"
#include "programs/demos.h"
#include "shell/demo_shell.h"
#include "tools/capture_files.h"
#include "tools/screen_image.h"

namespace {

constexpr const char* Me = "zirkulon-capture";
// File names carry the frame number in five digits, so that they sort in frame order.
constexpr int LastFrame = 99999;
constexpr int UsageStatus = 2;

constexpr const char* Usage = R"(Usage: zirkulon-capture [OPTION]... DEMO
Writes the screen of a Zirkulon demo as it stands after chosen frames, without a display.
DEMO is zirkulon or zirkulon-trail.

  -f, --frames=RANGE  the frames to write: N, or FIRST-LAST with both included;
                      frame 0 is the first frame shown (default: 0)
  -o, --output=DIR    the existing directory to write into (default: .)
      --force         overwrite files that already exist
      --raw           write raw frames to standard output instead of PNG files:
                      640 x 480 pixels of 3 bytes (red, green, blue), frame after frame
  -h, --help          show this help and exit

Files are named DEMO-NNNNN.png, NNNNN the frame number: zirkulon-trail-00042.png.
To make a video:
  zirkulon-capture --raw --frames 0-255 zirkulon-trail | ffmpeg -f rawvideo \
    -pixel_format rgb24 -video_size 640x480 -framerate 60 -i - -pix_fmt yuv420p trail.mp4
)";

// Set by SIGINT and SIGTERM: the run stops after the file in progress, and removes its files.
volatile std::sig_atomic_t g_interrupted = 0;

struct Options {
  const DemoProgram* demo = nullptr;
  int first = 0, last = 0;
  std::string directory = ".";
  bool force = false;
  bool raw = false;
};

// What the present hook needs while the demo runs.
struct Capture {
  const Options* options;
  RgbScreen rgb;
  std::vector<std::string> written;  // whole files made by this run, removed again on failure
  std::string error;                 // the first failure; nothing is written after it
};

[[noreturn]] void Quit(int status, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", Me, message.c_str());
  std::exit(status);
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

Options ParseOptions(int argc, char** argv) {
  enum { Force = 1000, Raw };
  const option longs[] = {
      {"frames", required_argument, nullptr, 'f'}, {"output", required_argument, nullptr, 'o'},
      {"force", no_argument, nullptr, Force},      {"raw", no_argument, nullptr, Raw},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":f:o:h", longs, nullptr)) != -1;) {
    switch (c) {
      case 'f':
        if (!ParseRange(optarg, options.first, options.last)) {
          Quit(UsageStatus, "bad frame range '" + std::string(optarg) +
                                "': give N or FIRST-LAST, with 0 <= FIRST <= LAST <= 99999");
        }
        break;
      case 'o':
        options.directory = optarg;
        break;
      case Force:
        options.force = true;
        break;
      case Raw:
        options.raw = true;
        break;
      case 'h':
        std::fputs(Usage, stdout);
        std::exit(0);
      case ':':
        Quit(UsageStatus, std::string("option ") + argv[optind - 1] + " needs a value");
      default:
        Quit(UsageStatus, std::string("unknown option ") + argv[optind - 1] + " (see --help)");
    }
  }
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
  return options.directory + "/" + name;
}

// Everything that can be checked before the first frame, so a bad call writes nothing.
void CheckDestination(const Options& options) {
  if (options.raw) {
    if (OutputIsTerminal()) Quit(1, "refusing to write raw frames to a terminal; pipe them");
    return;
  }
  struct stat info {};
  if (stat(options.directory.c_str(), &info) != 0) {
    Quit(1, "cannot use output directory " + options.directory + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) Quit(1, "output " + options.directory + " is not a directory");
  if (!DirectoryWritable(options.directory)) {
    Quit(1, "cannot write into " + options.directory + ": " + std::strerror(errno));
  }
  if (options.force) return;
  for (int frame = options.first; frame <= options.last; ++frame) {
    const std::string path = FramePath(options, frame);
    if (access(path.c_str(), F_OK) == 0) Quit(1, path + " exists (use --force to overwrite)");
  }
}

// Writes a whole file or none: a temporary file beside it, put in place once complete.
std::string WritePngFile(const std::string& path, const RgbScreen& rgb, bool force) {
  std::string temporary;
  std::FILE* file = CreateTemporaryBeside(path, temporary);
  if (file == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
  const char* png_error = WritePng(file, rgb);
  const bool closed = std::fclose(file) == 0;
  std::string error;
  if (png_error != nullptr)
    error = "cannot write " + path + ": " + png_error;
  else if (!closed)
    error = "cannot write " + path + ": " + std::strerror(errno);
  else if (PublishFile(temporary, path, force) != 0) {
    error = errno == EEXIST ? path + " exists (use --force to overwrite)"
                            : "cannot write " + path + ": " + std::strerror(errno);
  }
  unlink(temporary.c_str());
  return error;
}

void CaptureFrame(Capture& capture, int frame, const DrawingOutput& shown) {
  const Options& options = *capture.options;
  ToRgb(shown, capture.rgb);
  if (options.raw) {
    if (std::fwrite(capture.rgb.data(), 1, capture.rgb.size(), stdout) != capture.rgb.size()) {
      capture.error = "cannot write to standard output: " + std::string(std::strerror(errno));
    }
    return;
  }
  const std::string path = FramePath(options, frame);
  capture.error = WritePngFile(path, capture.rgb, options.force);
  if (capture.error.empty()) capture.written.push_back(path);
}

void OnPresent(const DrawingOutput& shown, void* context) {
  auto& capture = *static_cast<Capture*>(context);
  const int frame = static_cast<int>(MemoryPresentCount()) - 1;
  if (!capture.error.empty() || frame > capture.options->last) return;
  if (g_interrupted) capture.error = "interrupted";
  if (capture.error.empty() && frame >= capture.options->first) CaptureFrame(capture, frame, shown);
  if (frame == capture.options->last || !capture.error.empty()) PostMemoryCloseRequest();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  CheckDestination(options);
  PrepareStandardOutput();  // a closed pipe becomes a write error with a message
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, [](int) { g_interrupted = 1; });

  Capture capture{&options, {}, {}, {}};
  ResetMemoryPlatform();
  SetMemoryPresentObserver(OnPresent, &capture);
  const int status = RunDemo(*options.demo);
  if (options.raw && capture.error.empty() && std::fflush(stdout) != 0) {
    capture.error = "cannot write to standard output: " + std::string(std::strerror(errno));
  }
  if (status != 0) return status;
  if (!capture.error.empty()) {
    for (const std::string& path : capture.written) unlink(path.c_str());
    Quit(1, capture.error);
  }
  return 0;
}
