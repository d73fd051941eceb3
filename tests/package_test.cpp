// Tests of the Debian package as a user gets it: unpacked into a private root, every installed
// file is there and valid under the desktop's own checkers, and the unpacked program runs.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "programs/demos.h"
#include "tests/exact_frames.h"
#include "tests/frame_catalogue.h"
#include "tests/memory_run.h"
#include "tests/x11_session.h"

namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string text;  // stdout and stderr together
};

// Runs a shell command; its exit status and everything it printed.
Output RunCommand(const std::string& command) {
  Output output;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
    output.text.append(chunk.data(), n);
  const int status = pclose(pipe);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// The package, unpacked once for all tests into a private temporary root.
class UnpackedPackage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "zirkulon-package-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const Output unpacked = RunCommand("dpkg-deb -x " + std::string(ZIRKULON_DEB) + " " + pattern);
    ASSERT_EQ(unpacked.status, 0) << unpacked.text;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path Installed(const std::string& path) { return root_ / path.substr(1); }

  static inline fs::path root_;
};

// Everything the package installs beside the icons.
const char* const InstalledFiles[] = {
    "/usr/bin/zirkulon",
    "/usr/bin/zirkulon-trail",
    "/usr/bin/zirkulon-capture",
    "/usr/share/applications/zirkulon.desktop",
    "/usr/share/applications/zirkulon-trail.desktop",
    "/usr/share/metainfo/org.zirkulon.zirkulon.metainfo.xml",
    "/usr/share/metainfo/org.zirkulon.zirkulon_trail.metainfo.xml",
    "/usr/share/man/man6/zirkulon.6.gz",
    "/usr/share/man/man6/zirkulon-trail.6.gz",
    "/usr/share/man/man1/zirkulon-capture.1.gz",
    "/usr/share/doc/zirkulon/README.md",
    "/usr/share/doc/zirkulon/LICENSE",
    "/usr/share/doc/zirkulon/changelog.gz",
    "/usr/share/doc/zirkulon/copyright",
};
const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

TEST_F(UnpackedPackage, HoldsEveryFileAndTheIconsAtEverySize) {
  std::vector<std::string> expected(std::begin(InstalledFiles), std::end(InstalledFiles));
  for (const char* demo : {"zirkulon", "zirkulon-trail"}) {
    for (int size : IconSizes) {
      const std::string side = std::to_string(size);
      expected.push_back("/usr/share/icons/hicolor/" + side + "x" + side + "/apps/" + demo +
                         ".png");
      const Output shape = RunCommand("file -b " + Installed(expected.back()).string());
      EXPECT_NE(shape.text.find("PNG image data, " + side + " x " + side), std::string::npos)
          << expected.back() << ": " << shape.text;
    }
  }
  for (const std::string& path : expected) {
    EXPECT_TRUE(fs::is_regular_file(Installed(path))) << path << " is missing";
    if (fs::is_regular_file(Installed(path))) {
      EXPECT_GT(fs::file_size(Installed(path)), 0u) << path;
    }
  }
  for (const char* program : {"zirkulon", "zirkulon-trail", "zirkulon-capture"}) {
    struct stat info {};
    ASSERT_EQ(stat(Installed(std::string("/usr/bin/") + program).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << program;
  }
}

// The largest icon is the square around the figure of frame 40, pixel for pixel, so the icons
// show what the program shows.
TEST_F(UnpackedPackage, LargestIconIsTheDemosOwnFrame) {
  constexpr int IconFrame = 40, IconSize = 256, CropLeft = 112, CropTop = 112;
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    const MemoryRun shown =
        RunOnMemory(*demo, {.close_after = IconFrame + 1, .keep_frames = {IconFrame}});
    const std::string icon =
        Installed("/usr/share/icons/hicolor/256x256/apps/" + std::string(demo->name) + ".png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, icon.c_str())) << icon;
    ASSERT_EQ(image.width, unsigned(IconSize));
    image.format = PNG_FORMAT_BGRA;  // byte order B, G, R, A: a little-endian 0xAARRGGBB
    std::vector<Pixel> pixels(IconSize * IconSize);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const Screen& screen = shown.screens.at(IconFrame);
    int mismatches = 0;
    for (int y = 0; y < IconSize; ++y) {
      for (int x = 0; x < IconSize; ++x) {
        mismatches +=
            pixels[y * IconSize + x] != screen[(CropTop + y) * ScreenWidth + CropLeft + x];
      }
    }
    EXPECT_EQ(mismatches, 0) << icon;
  }
}

TEST_F(UnpackedPackage, MenuEntriesAndMetainfoPassTheirValidators) {
  for (const char* demo : {"zirkulon", "zirkulon-trail"}) {
    const fs::path entry = Installed(std::string("/usr/share/applications/") + demo + ".desktop");
    const Output checked = RunCommand("desktop-file-validate " + entry.string());
    EXPECT_EQ(checked.status, 0) << checked.text;
    EXPECT_EQ(checked.text, "") << "warnings count too";
    std::ifstream in(entry);
    std::string line, exec;
    while (std::getline(in, line)) {
      if (line.starts_with("Exec=")) exec = line.substr(5);
    }
    EXPECT_EQ(exec, std::string("/usr/bin/") + demo) << "the menu starts the installed program";
  }
  for (const char* id : {"org.zirkulon.zirkulon", "org.zirkulon.zirkulon_trail"}) {
    const fs::path info = Installed(std::string("/usr/share/metainfo/") + id + ".metainfo.xml");
    const Output checked = RunCommand("appstreamcli validate --no-net --pedantic " + info.string());
    EXPECT_EQ(checked.status, 0) << checked.text;
    // AppStream before 1.0 (Debian 12) does not know the <developer> tag that 1.0 asks for
    // instead of <developer_name>; that one note aside, not even a note is let through.
    std::istringstream lines(checked.text);
    std::string line, notes;
    while (std::getline(lines, line)) {
      if (line.starts_with("I: ") && line.ends_with(": unknown-tag developer")) continue;
      if (line.starts_with("W: ") || line.starts_with("I: ") || line.starts_with("E: "))
        notes += line + "\n";
    }
    EXPECT_EQ(notes, "") << checked.text;
  }
}

TEST_F(UnpackedPackage, ManualPagesAreClean) {
  for (const char* page :
       {"man6/zirkulon.6.gz", "man6/zirkulon-trail.6.gz", "man1/zirkulon-capture.1.gz"}) {
    const std::string path = Installed(std::string("/usr/share/man/") + page).string();
    const Output groff = RunCommand("zcat " + path + " | groff -ww -z -man");
    EXPECT_EQ(groff.status, 0) << page;
    EXPECT_EQ(groff.text, "") << page;
    const Output mandoc = RunCommand("zcat " + path + " | mandoc -T lint");
    EXPECT_EQ(mandoc.text, "") << page;
  }
}

TEST_F(UnpackedPackage, ControlFieldsAndLintianHaveNoErrors) {
  const std::string deb = ZIRKULON_DEB;
  EXPECT_TRUE(deb.ends_with("/zirkulon_" ZIRKULON_VERSION "_amd64.deb")) << deb;
  const Output fields = RunCommand("dpkg-deb -f " + deb + " Package Version Section Depends");
  EXPECT_NE(fields.text.find("Package: zirkulon\n"), std::string::npos) << fields.text;
  EXPECT_NE(fields.text.find("Version: " ZIRKULON_VERSION "\n"), std::string::npos);
  EXPECT_NE(fields.text.find("Section: graphics\n"), std::string::npos);
  // Found from the binaries by dpkg-shlibdeps, not written by hand.
  EXPECT_NE(fields.text.find("libx11-6"), std::string::npos) << fields.text;
  EXPECT_NE(fields.text.find("libxext6"), std::string::npos) << fields.text;
  EXPECT_EQ(fields.text.find("libsdl2"), std::string::npos) << fields.text;
  EXPECT_NE(fields.text.find("libwebpmux"), std::string::npos) << fields.text;
  // Loaded at run time by libdecor, so named by hand: the Wayland window's decorations.
  EXPECT_NE(fields.text.find("libdecor-0-plugin-1-cairo | libdecor-0-plugin-1"), std::string::npos)
      << fields.text;
  // Not a single tag: no private library, so no maintainer scripts calling ldconfig either.
  // Its own complaints (about running as root) go to stderr; tags to stdout.
  const Output lintian = RunCommand("{ lintian " + deb + " 2>/dev/null; }");
  EXPECT_EQ(lintian.status, 0);
  EXPECT_EQ(lintian.text, "") << lintian.text;
}

TEST_F(UnpackedPackage, UnpackedProgramShowsFramesAndExitsOnClose) {
  XSession session;
  std::string error;
  ASSERT_TRUE(StartXSession(session, false, error)) << error;
  const std::string errors = (root_ / "zirkulon.err").string();
  const pid_t pid = StartProgram(Installed("/usr/bin/zirkulon").string(), session.display, errors);
  const Window window = FindWindowByTitle(session.x, "Zirkulon", 20s);
  EXPECT_NE(window, 0u) << "no window titled Zirkulon";
  if (window != 0) {
    const auto frames = SettledFrameIndex(PlainDemo, 0);
    const auto frame_shown = [&] {
      const auto found = frames.find(HashScreen(Screenshot(session.x, window)));
      return found == frames.end() ? -1 : found->second;
    };
    ExpectExactMovingFrames(frame_shown, 4, 100ms);
    SendCloseRequest(session.x, window);
  }
  EXPECT_EQ(WaitForExit(pid, 10s), 0);
  StopXSession(session);
}

}  // namespace
