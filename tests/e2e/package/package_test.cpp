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
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "programs/demos.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/case_names.h"
#include "tests/support/exact_frames.h"
#include "tests/support/frame_catalogue.h"
#include "tests/support/memory_run.h"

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

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Addresses that only stand in for a real one: only the Maintainer field may name them.
const char* const PlaceholderDomains[] = {"example.org", "example.com"};

struct Metainfo {
  const char* demo;  // the program, and its template packaging/DEMO.metainfo.xml.in
  const char* id;    // the AppStream component, and its installed file ID.metainfo.xml
};
const Metainfo Metainfos[] = {{"zirkulon", "org.zirkulon.zirkulon"},
                              {"zirkulon-trail", "org.zirkulon.zirkulon_trail"}};

// The demo's metainfo made from its template by packaging/metainfo.cmake, as the build makes
// it, with `homepage` as the web address; its path in `directory`.
fs::path MakeMetainfo(const Metainfo& metainfo, const std::string& homepage,
                      const fs::path& directory) {
  fs::create_directories(directory);
  const fs::path made = directory / (std::string(metainfo.id) + ".metainfo.xml");
  const Output configured =
      RunCommand(std::string(ZIRKULON_METAINFO_COMMAND) + " '-DZIRKULON_HOMEPAGE=" + homepage +
                 "' -DTEMPLATE=" ZIRKULON_PACKAGING_DIR "/" + metainfo.demo +
                 ".metainfo.xml.in -DOUTPUT=" + made.string() + " -P " ZIRKULON_METAINFO_SCRIPT);
  EXPECT_EQ(configured.status, 0) << configured.text;
  EXPECT_EQ(configured.text, "");
  return made;
}

// With a web address, the metainfo names it as the homepage, and the screenshot as the picture
// the package's documents hold under docs/; without, neither (a software centre would show a
// dead link and an empty picture). Never a placeholder, nor a template's variable or mark.
void ExpectHomepageParts(const std::string& xml, const std::string& homepage,
                         const Metainfo& metainfo, const fs::path& where) {
  const std::string picture = "docs/" + std::string(metainfo.demo) + "-00040.png";
  if (homepage.empty()) {
    for (const char* element : {"<url", "<screenshots", "<screenshot ", "<image"})
      EXPECT_EQ(xml.find(element), std::string::npos) << where << " has " << element << "\n" << xml;
  } else {
    EXPECT_NE(xml.find("<url type=\"homepage\">" + homepage + "</url>"), std::string::npos)
        << where << "\n"
        << xml;
    EXPECT_NE(xml.find(">" + homepage + "/" + picture + "</image>"), std::string::npos)
        << where << "\n"
        << xml;
  }
  for (const char* placeholder : PlaceholderDomains)
    EXPECT_EQ(xml.find(placeholder), std::string::npos) << where << " names " << placeholder;
  EXPECT_EQ(xml.find("ZIRKULON_"), std::string::npos) << where << "\n" << xml;
}

// appstreamcli's verdict on a metainfo file: valid, and not even a note. AppStream 1.0
// (Debian 13) warns of a missing homepage, which fails the validation; that warning, and only
// it, is expected of a file made without a web address. A dead link is worse.
void ExpectValidMetainfo(const fs::path& info, const std::string& homepage) {
  const Output checked = RunCommand("appstreamcli validate --no-net --pedantic " + info.string());
  // AppStream before 1.0 (Debian 12) does not know the <developer> tag that 1.0 asks for
  // instead of <developer_name>; that one note aside, not even a note is let through.
  std::istringstream lines(checked.text);
  std::string line, notes;
  bool homepage_missing = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("I: ") && line.ends_with(": unknown-tag developer")) continue;
    if (homepage.empty() && line.starts_with("W: ") && line.ends_with(": url-homepage-missing")) {
      homepage_missing = true;
      continue;
    }
    if (line.starts_with("W: ") || line.starts_with("I: ") || line.starts_with("E: "))
      notes += line + "\n";
  }
  EXPECT_EQ(notes, "") << info << "\n" << checked.text;
  EXPECT_EQ(checked.status, homepage_missing ? 3 : 0) << info << "\n" << checked.text;
}

// The package, unpacked once for all tests into a private temporary root.
class UnpackedPackage : public testing::Test {
 protected:
  // NOTE: unpacked by the suite's first test, not in SetUpTestSuite: GoogleTest reports every
  // test of the suite as skipped where that fails (an exception too); each fails with the reason.
  void SetUp() override {
    if (!tried_) {
      tried_ = true;
      unpack_error_ = "the package's unpacking ended in an exception";
      unpack_error_ = Unpack();
    }
    ASSERT_TRUE(unpack_error_.empty()) << unpack_error_;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
    root_.clear();
    tried_ = false;
  }

  // Unpacks the package into a new private directory, root_; what went wrong, or "".
  static std::string Unpack() {
    std::string pattern = (fs::temp_directory_path() / "zirkulon-package-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return "cannot make a directory to unpack into";
    root_ = pattern;
    const Output unpacked = RunCommand("dpkg-deb -x " + std::string(ZIRKULON_DEB) + " " + pattern);
    return unpacked.status == 0 ? "" : "the package did not unpack: " + unpacked.text;
  }

  static fs::path Installed(const std::string& path) { return root_ / path.substr(1); }
  static fs::path InstalledMetainfo(const Metainfo& metainfo) {
    return Installed("/usr/share/metainfo/" + std::string(metainfo.id) + ".metainfo.xml");
  }

  static inline fs::path root_;
  static inline bool tried_ = false;
  static inline std::string unpack_error_;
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
  for (const Metainfo& metainfo : Metainfos)
    ExpectValidMetainfo(InstalledMetainfo(metainfo), ZIRKULON_HOMEPAGE);
}

// The metainfo names the web address the build was given, and with none (the default) no
// homepage and no screenshots at all; metainfo.cmake run alone makes exactly the installed files.
TEST_F(UnpackedPackage, MetainfoNamesTheConfiguredHomepageOnly) {
  for (const Metainfo& metainfo : Metainfos) {
    const fs::path installed = InstalledMetainfo(metainfo);
    ExpectHomepageParts(Slurp(installed), ZIRKULON_HOMEPAGE, metainfo, installed);
    const fs::path made = MakeMetainfo(metainfo, ZIRKULON_HOMEPAGE, root_ / "made");
    EXPECT_EQ(Slurp(made), Slurp(installed)) << "the build makes its metainfo some other way";
  }
}

// Whatever a packager gives: no address, or one whose homepage and screenshots the metainfo
// then names, the latter under the address's docs/ as the package's documents hold them.
struct WebAddress {
  const char* name;
  std::string homepage;
  friend void PrintTo(const WebAddress& row, std::ostream* out) { *out << row.name; }
};

class MetainfoTemplates : public UnpackedPackage, public testing::WithParamInterface<WebAddress> {};

TEST_P(MetainfoTemplates, NameTheHomepageAndScreenshotsOnlyWithAnAddress) {
  const WebAddress& c = GetParam();
  for (const Metainfo& metainfo : Metainfos) {
    const fs::path made = MakeMetainfo(metainfo, c.homepage, root_ / c.name);
    ExpectHomepageParts(Slurp(made), c.homepage, metainfo, made);
    ExpectValidMetainfo(made, c.homepage);
    const std::string picture =
        "/usr/share/doc/zirkulon/docs/" + std::string(metainfo.demo) + "-00040.png";
    EXPECT_TRUE(fs::is_regular_file(Installed(picture))) << "the screenshot is not " << picture;
  }
}

INSTANTIATE_TEST_SUITE_P(UnpackedPackage, MetainfoTemplates,
                         testing::Values(WebAddress{"NoAddress", ""},
                                         WebAddress{"AnAddress", "https://zirkulon.test"}),
                         CaseName());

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
  // Lintian passes on AppStream's verdict, and AppStream 1.0 (Debian 13) warns of a missing
  // homepage: a build without a web address gets that one tag there.
  // Its own complaints (about running as root) go to stderr; tags to stdout.
  std::string expected;
  const Output appstream =
      RunCommand("appstreamcli validate --no-net " + InstalledMetainfo(Metainfos[0]).string());
  if (std::string(ZIRKULON_HOMEPAGE).empty() &&
      appstream.text.find(": url-homepage-missing\n") != std::string::npos) {
    expected =
        "W: zirkulon: appstream-metadata-validation-failed Problems reported by "
        "\"appstreamcli validate-tree\".\n";
  }
  const Output lintian = RunCommand("{ lintian " + deb + " 2>/dev/null; }");
  EXPECT_EQ(lintian.status, 0);
  EXPECT_EQ(lintian.text, expected) << lintian.text;
}

// The control file, field by field: a continued field's lines joined by newlines.
std::map<std::string, std::string> ControlFields(const std::string& control) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(control);
  std::string line, field;
  while (std::getline(lines, line)) {
    if (line.starts_with(" ") && !field.empty()) {
      fields[field] += "\n" + line;
    } else if (const auto colon = line.find(": "); colon != std::string::npos) {
      field = line.substr(0, colon);
      fields[field] = line.substr(colon + 2);
    }
  }
  return fields;
}

// A Homepage field only with the address the build was given, none by default (better than a
// dead link), and no placeholder address in any field but the Maintainer's.
TEST_F(UnpackedPackage, ControlFieldsNameNoPlaceholderAddress) {
  const Output control = RunCommand("dpkg-deb -f " + std::string(ZIRKULON_DEB));
  ASSERT_EQ(control.status, 0) << control.text;
  const auto fields = ControlFields(control.text);
  ASSERT_EQ(fields.count("Package"), 1u) << control.text;
  if (std::string(ZIRKULON_HOMEPAGE).empty()) {
    EXPECT_EQ(fields.count("Homepage"), 0u) << control.text;
  } else {
    EXPECT_EQ(fields.count("Homepage") ? fields.at("Homepage") : "", ZIRKULON_HOMEPAGE);
  }
  for (const auto& [field, value] : fields) {
    if (field == "Maintainer") continue;
    for (const char* placeholder : PlaceholderDomains)
      EXPECT_EQ(value.find(placeholder), std::string::npos) << field << ": " << value;
  }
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
