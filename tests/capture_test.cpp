// Tests of zirkulon-capture, run as a user runs it: its PNG files and raw frames hold exactly
// the screens the in-memory backend shows, and bad calls fail clearly and write nothing.
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "programs/demos.h"
#include "tests/case_names.h"
#include "tests/memory_run.h"

namespace {

namespace fs = std::filesystem;

// Each run of the capture program goes through a shell with both output streams sent to files, and
// these come back with the exit status as one Result. The picture tests render the same demo with
// RunOnMemory and compare the two, by screen hash for PNG files and byte by byte for raw output.
// The refusal tests check status, message and directory contents instead. The streams' files lie
// beside the frames directory, not in it, so a listing of the frames never includes them.
struct Result {
  int status = -1;
  std::string out, err;
};

// A fresh directory for the files, removed afterwards, and a way to run the tool into it.
class CaptureTool : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and root_ can be set
    // only afterwards.
    std::string pattern = (fs::temp_directory_path() / "zirkulon-capture-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(Dir());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Dir() const { return root_ / "frames"; }

  Result Run(const std::string& arguments) const {
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    // The arguments are pasted in unquoted: the shell splits them at spaces and turns '' into an
    // empty argument, so callers do their own quoting.
    const std::string command = std::string(ZIRKULON_CAPTURE) + " " + arguments + " >" +
                                out.string() + " 2>" + err.string() + " </dev/null";
    const int wait_status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it is unpacked here. No test expects
    // -1, so an abnormal end cannot pass for a refusal.
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, Slurp(out), Slurp(err)};
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir()))
      names.push_back(entry.path().filename());
    // A directory is listed in no particular order. Sorting makes index equal frame number for a
    // run from frame 0, as the numbers in the names are zero-padded.
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The PNG's pixels in the back buffer's own format (0xFFRRGGBB), or empty if it is no
  // 640 x 480 PNG.
  static Screen Decode(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    if (image.width != ScreenWidth || image.height != ScreenHeight) {
      // An image that was begun but will not be finished has to be freed by hand;
      // png_image_finish_read frees it itself.
      png_image_free(&image);
      return {};
    }
    image.format = PNG_FORMAT_BGRA;  // byte order B, G, R, A: a little-endian 0xAARRGGBB
    Screen pixels(ScreenPixelCount);
    // A row stride of 0 means tightly packed rows. A PNG without alpha decodes as opaque, which
    // gives the 0xFF top byte.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
  }

  fs::path root_;
};

TEST_F(CaptureTool, PngFilesHoldAWholeCycleOfEachDemoExactly) {
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    const std::string name = demo->name;
    const MemoryRun shown = RunOnMemory(*demo, {.close_after = DotCount});
    // The range 0-255 and the count 256 below are written out, so they must be kept in step with
    // DotCount.
    const Result result = Run("--frames 0-255 --output " + Dir().string() + " " + name);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto files = Files();
    ASSERT_EQ(files.size(), 256u) << name;
    for (int frame = 0; frame < DotCount; ++frame) {
      char expected_name[64];
      std::snprintf(expected_name, sizeof expected_name, "%s-%05d.png", name.c_str(), frame);
      ASSERT_EQ(files[frame], expected_name);
      const Screen decoded = Decode(Dir() / files[frame]);
      ASSERT_FALSE(decoded.empty()) << files[frame] << " is no 640 x 480 PNG";
      EXPECT_EQ(HashScreen(decoded), shown.hashes[frame]) << files[frame];
    }
    // Without emptying the directory, the second demo would find 512 files instead of 256.
    fs::remove_all(Dir());
    fs::create_directory(Dir());
  }
}

TEST_F(CaptureTool, RawFramesAreRgbTriplesOfTheChosenFrames) {
  // The trail demo never clears its screen: frame 9 erases the figure of frame 2 and still shows
  // those from frame 3 on. Drawing only the chosen frames would therefore not match.
  const MemoryRun shown = RunOnMemory(TrailDemo, {.close_after = 12, .keep_frames = {9, 10}});
  const Result result = Run("--raw -f 9-10 zirkulon-trail");
  ASSERT_EQ(result.status, 0) << result.err;
  // There is no header or separator: at 640 x 480 x 3 bytes a frame, frame 10 starts at byte
  // 921600.
  ASSERT_EQ(result.out.size(), 2u * ScreenPixelCount * 3);
  for (int frame : {9, 10}) {
    const Screen& screen = shown.screens.at(frame);
    const char* rgb = result.out.data() + (frame - 9) * ScreenPixelCount * 3;
    int mismatches = 0;
    for (int i = 0; i < ScreenPixelCount; ++i) {
      const Pixel p = screen[i];
      // The casts matter where char is signed, as 0xFF would otherwise compare as -1. A pixel
      // counts once however many of its channels differ.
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
  const Result result = Run("-o " + Dir().string() + " zirkulon");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"zirkulon-00000.png"});
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Dir() / "zirkulon-00000.png").permissions()),
            0666 & ~mask)
      << "pictures get the mode of any new file, not a private one";
}

struct BadCall {
  const char* name;
  std::string arguments;  // {dir} stands for the output directory
  // 2 where the command line itself is wrong, 1 where the file system stands in the way.
  int status;
  std::string message;  // a part of the one line on stderr
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const BadCall& row, std::ostream* out) { *out << row.name; }
};

class CaptureToolRefuses : public CaptureTool, public testing::WithParamInterface<BadCall> {};

TEST_P(CaptureToolRefuses, WithOneLineAndNothingWritten) {
  const BadCall& c = GetParam();
  std::string arguments = c.arguments;
  if (const auto at = arguments.find("{dir}"); at != std::string::npos) {
    // 5 is the length of "{dir}". Only the first one is replaced, so a row may hold at most one.
    arguments.replace(at, 5, Dir().string());
  }
  const Result result = Run(arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("zirkulon-capture: ")) << result.err;
  EXPECT_EQ(result.out, "");
  // For MissingDirectory this also shows that the tool did not create the directory it was given.
  EXPECT_TRUE(Files().empty());
}

// 100000 is the first number too wide for the five digits of a file name. The last two rows rely
// on the machine's own /etc/hostname and /sys.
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
        BadCall{"MissingDirectory", "-o {dir}/missing zirkulon", 1, "No such file or directory"},
        BadCall{"FileAsDirectory", "-o /etc/hostname zirkulon", 1, "is not a directory"},
        BadCall{"UnwritableDirectory", "-o /sys zirkulon", 1, "/sys"}),
    CaseName());

TEST_F(CaptureTool, OverwritesOnlyWhenForced) {
  // The file in the way is the middle one of frames 0-2, so the refusal must also leave no frame 0
  // behind, though that name was free.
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
  // The old text is no PNG, so a successful decode shows that the file was replaced.
  EXPECT_FALSE(Decode(existing).empty());
}

}  // namespace
