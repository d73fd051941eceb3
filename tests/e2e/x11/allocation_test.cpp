// Counts heap allocations on the thread that runs the frame loop, across 1,000 frames of each
// demo on the X11 path, after start-up: there must be none from our code. Runs on a real X server
// (Xvfb) in each way a present can go: shared memory, plain requests, a converted image.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "programs/demos.h"
#include "shell/demo_shell.h"
#include "tests/e2e/x11/x11_session.h"
#include "tests/support/case_names.h"

// Every malloc, calloc and realloc of the process goes through these (operator new too); they
// count on the thread being measured and hand over to the C library's allocator.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;
// The X client libraries allocate (and free at once) a buffer for every server reply, such
// as the sync behind each present; those are theirs, counted apart from ours.
thread_local long t_x_reply_allocations = 0;

void Count(void* caller) {
  if (!t_counting) return;
  t_counting = false;  // dladdr may itself allocate
  Dl_info info{};
  const char* library = dladdr(caller, &info) && info.dli_fname ? info.dli_fname : "";
  if (std::strstr(library, "libX11.so") || std::strstr(library, "libxcb.so")) {
    ++t_x_reply_allocations;
  } else {
    ++t_allocations;
  }
  t_counting = true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  Count(__builtin_return_address(0));
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  Count(__builtin_return_address(0));
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) {
  Count(__builtin_return_address(0));
  return __libc_realloc(pointer, size);
}

namespace {

constexpr int MeasuredFrames = 1000;

// Allocations made by `frames` passes of the frame loop's body.
long AllocationsInFrames(const DemoProgram& demo, int frames) {
  const SineTable table = BuildSineTable();
  demo.composer.initialise();
  t_allocations = t_x_reply_allocations = 0;
  t_counting = true;
  for (int frame = 0; frame < frames; ++frame) {
    RunFramePass(demo.composer, table);
  }
  t_counting = false;
  return t_allocations;
}

struct AllocationCase {
  const char* name;
  const DemoProgram* demo;
  const char* screen;  // WIDTHxHEIGHTxDEPTH
  bool shared_memory;
  const char* resources = nullptr;  // the desktop's RESOURCE_MANAGER, such as its Xft.dpi
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const AllocationCase& row, std::ostream* out) { *out << row.name; }
};

class FrameLoop : public testing::TestWithParam<AllocationCase> {};

TEST_P(FrameLoop, AllocatesNothingAfterStartUp) {
  const AllocationCase& c = GetParam();
  XSession session;
  XSessionSetup setup;
  setup.screens = {c.screen};
  if (!c.shared_memory) setup.server_options = {"-extension", "MIT-SHM"};
  std::string error;
  ASSERT_TRUE(StartXSession(session, setup, error)) << error;
  if (c.resources) SetResources(session.x, c.resources);
  setenv("DISPLAY", session.display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  StartPlatform();
  ASSERT_NE(InitScreenSystem(), 0) << PlatformFailureReason();
  ASSERT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, c.demo->window_title,
                           WindowStyleTitleBar | WindowStyleSystemMenu),
            0);
  ASSERT_NE(OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                               false, 0, 0, true),
            0);
  // The first frames may still see the window system settle (mapping, exposure).
  AllocationsInFrames(*c.demo, 10);
  EXPECT_EQ(AllocationsInFrames(*c.demo, MeasuredFrames), 0);
  RecordProperty("x_reply_allocations", static_cast<int>(t_x_reply_allocations));
  std::printf("%ld allocations by the X client libraries for server replies in %d frames\n",
              t_x_reply_allocations, MeasuredFrames);
  ReleasePlatform();
  StopXSession(session);
}

INSTANTIATE_TEST_SUITE_P(
    Allocation, FrameLoop,
    testing::Values(AllocationCase{"PlainX11", &PlainDemo, "1280x1024x24", true},
                    AllocationCase{"TrailX11", &TrailDemo, "1280x1024x24", true},
                    AllocationCase{"PlainWithoutSharedMemory", &PlainDemo, "1280x1024x24", false},
                    AllocationCase{"Trail16Bit", &TrailDemo, "1280x1024x16", true},
                    AllocationCase{"TrailScaledTwice", &TrailDemo, "2560x1600x24", true,
                                   "Xft.dpi:\t192\n"},
                    AllocationCase{"PlainScaledTwiceWithoutSharedMemory", &PlainDemo,
                                   "2560x1600x24", false, "Xft.dpi:\t192\n"}),
    CaseName());

}  // namespace
