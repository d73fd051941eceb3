// Tests of the shell on the in-memory backend: the order of start-up, frame and teardown calls,
// the close request, start-up failures, and events that must not touch the animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "programs/demos.h"
#include "tests/support/case_names.h"
#include "tests/support/memory_run.h"

namespace {

using Op = PlatformOp;

// Drops arguments and results but keeps the order, so a whole run can be compared with one list.
std::vector<Op> Ops(std::span<const PlatformCall> record) {
  std::vector<Op> ops;
  for (const PlatformCall& call : record) ops.push_back(call.op);
  return ops;
}

// One pass with its poll: with 256 dots, 3 + 256 + 3 = 262 calls. The poll comes after the
// present, so a pass that receives the close event has already shown its frame.
std::vector<Op> PlainPassOps() {
  std::vector<Op> ops = {Op::ScreenBackBuffer, Op::BeginDrawing, Op::FillRectangle};
  ops.insert(ops.end(), DotCount, Op::PlotPixel);
  ops.insert(ops.end(), {Op::EndDrawing, Op::PresentScreen, Op::PollWindowEvent});
  return ops;
}

// The handle is fetched between the two opens because the screen is opened inside that window.
// Tests below index the record by these positions, so a change of order here must be carried over
// to them.
const std::vector<Op> StartUpOps = {Op::StartPlatform, Op::InitScreenSystem, Op::OpenMainWindow,
                                    Op::MainWindowHandle, Op::OpenScreenInWindow};

TEST(DemoShell, StartsUpRunsPassesInOrderAndTearsDown) {
  // The capacity must hold the whole run: 5 start-up calls, two passes of 262 and one release make
  // 530.
  const MemoryRun run = RunOnMemory(PlainDemo, {.close_after = 1, .record_capacity = 4096});
  const auto record = MemoryCallRecord();

  std::vector<Op> expected = StartUpOps;
  // Two passes although close_after is 1: the first poll handles the request and the second
  // delivers the close event.
  for (int pass = 0; pass < 2; ++pass) {
    const auto pass_ops = PlainPassOps();
    expected.insert(expected.end(), pass_ops.begin(), pass_ops.end());
  }
  expected.push_back(Op::ReleasePlatform);
  // This has to stop the test on failure, since the lines below pick calls out of the record by
  // index.
  ASSERT_EQ(Ops(record), expected);

  const PlatformCall& window = record[2];
  // The six numbers are window number, x, y, width, height and style. The title is not among them,
  // so it is checked separately.
  EXPECT_EQ(std::vector<int>(window.args, window.args + 6),
            (std::vector<int>{0, 0, 0, 640, 480, WindowStyleTitleBar | WindowStyleSystemMenu}));
  EXPECT_EQ(MemoryWindowTitle(), "Zirkulon");
  const PlatformCall& screen = record[4];
  EXPECT_EQ(std::vector<int>(screen.args, screen.args + 8),
            (std::vector<int>{0, 0, 640, 480, /*stretch*/ 0, 0, 0, /*retrace sync*/ 1}));
  EXPECT_EQ(screen.result, 1) << "the screen was given the main window's handle";

  // The third call of the first pass, after ScreenBackBuffer and BeginDrawing.
  const PlatformCall& fill = record[StartUpOps.size() + 2];
  EXPECT_EQ(std::vector<int>(fill.args, fill.args + 4), (std::vector<int>{0, 0, 640, 480}));
  EXPECT_EQ(fill.colour, EraseColour);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
}

// The poll that handles a close request returns another code; the event itself comes from a
// later poll, after messages that were already waiting, so at least one more pass runs.
TEST(DemoShell, CloseRequestRunsOneMorePassThenExitsZero) {
  struct Case {
    int close_after;
    std::vector<int> messages;
    int expected_presents;
  };
  // The request waits behind the queued messages, each of which takes one poll, so presents =
  // max(close_after, messages + 1) + 1. For {3, {7, 8, 9}} that is max(3, 4) + 1 = 5; for {6, {7,
  // 8}} it is max(6, 3) + 1 = 7.
  for (const Case& c : {Case{1, {}, 2}, Case{10, {}, 11}, Case{1, {7, 8, 9}, 5},
                        Case{3, {7, 8, 9}, 5}, Case{6, {7, 8}, 7}}) {
    const MemoryRun run = RunOnMemory(
        PlainDemo,
        {.close_after = c.close_after, .record_capacity = 1 << 16, .messages = c.messages});
    std::vector<int> polls;
    for (const PlatformCall& call : MemoryCallRecord()) {
      if (call.op == Op::PollWindowEvent) polls.push_back(call.result);
    }
    SCOPED_TRACE(testing::Message() << "close after " << c.close_after << ", " << c.messages.size()
                                    << " messages waiting");
    EXPECT_EQ(MemoryPresentCount(), c.expected_presents);
    // Guards the index below: with fewer than two polls, size() - 2 would wrap round to a huge
    // unsigned number.
    ASSERT_GE(polls.size(), 2u);
    EXPECT_EQ(polls[polls.size() - 2], MemoryCloseRequestMessage);
    EXPECT_EQ(polls.back(), WindowCloseEvent);
    EXPECT_EQ(std::count(polls.begin(), polls.end(), WindowCloseEvent), 1);
    EXPECT_EQ(MemoryCallRecord().back().op, Op::ReleasePlatform);
    EXPECT_FALSE(MemoryWindowOpen());
    EXPECT_FALSE(MemoryScreenOpen());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
  }
}

struct FailureCase {
  const char* name;
  MemoryStartup startup;
  std::vector<Op> expected_ops;
  const char* expected_message;
  // Names the row in test listings, instead of a dump of its bytes.
  friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
};

class StartUpFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartUpFailure, ReportsOneLineTearsDownAndExitsOne) {
  const FailureCase& c = GetParam();
  // Small is enough, as a failed start makes at most six calls.
  const MemoryRun run = RunOnMemory(PlainDemo, {.startup = c.startup, .record_capacity = 64});
  EXPECT_EQ(Ops(MemoryCallRecord()), c.expected_ops);
  EXPECT_EQ(run.errors, c.expected_message);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(MemoryPresentCount(), 0);
  EXPECT_FALSE(MemoryWindowOpen()) << "a window was left behind";
  // A plain reset, as the frame catalogue makes in the same test programs, forgets the script.
  ResetMemoryPlatform();
  EXPECT_TRUE(MemoryCallRecord().empty());
  // The scripted failure would make one of these three return 0, so non-zero results show that the
  // reset cleared it. They follow the start-up order because the screen needs the window's handle.
  EXPECT_NE(InitScreenSystem(), 0);
  EXPECT_NE(OpenMainWindow(MainWindowNumber, 0, 0, ScreenWidth, ScreenHeight, "Zirkulon", 0), 0);
  EXPECT_NE(OpenScreenInWindow(MainWindowHandle(MainWindowNumber), 0, 0, ScreenWidth, ScreenHeight,
                               false, 0, 0, false),
            0);
  // Closes what was just opened, so that the next test does not inherit an open window.
  ReleasePlatform();
}

INSTANTIATE_TEST_SUITE_P(
    DemoShell, StartUpFailure,
    testing::Values(FailureCase{"ScreenSystem",
                                {.init_screen_system = 0},
                                {Op::StartPlatform, Op::InitScreenSystem, Op::ReleasePlatform},
                                "zirkulon: cannot open the display: scripted failure\n"},
                    FailureCase{"Window",
                                {.open_main_window = 0},
                                {Op::StartPlatform, Op::InitScreenSystem, Op::OpenMainWindow,
                                 Op::ReleasePlatform},
                                "zirkulon: cannot open the window: scripted failure\n"},
                    FailureCase{"Screen",
                                {.open_screen_in_window = 0},
                                {Op::StartPlatform, Op::InitScreenSystem, Op::OpenMainWindow,
                                 Op::MainWindowHandle, Op::OpenScreenInWindow, Op::ReleasePlatform},
                                "zirkulon: cannot open the screen: scripted failure\n"}),
    CaseName());

TEST(DemoShell, OtherEventsDoNotChangeTheAnimation) {
  // Twelve exceeds the six messages of the busy run, so they are all consumed before the close
  // request and both runs last equally long.
  const MemoryRun quiet = RunOnMemory(PlainDemo, {.close_after = 12});
  const MemoryRun busy = RunOnMemory(
      PlainDemo, {.close_after = 12, .messages = {0x200, 0x300, 0x400, 0x401, 1, 99999}});
  // Compared first so that a run of another length fails with two numbers instead of two long
  // lists.
  ASSERT_EQ(busy.hashes.size(), quiet.hashes.size());
  EXPECT_EQ(busy.hashes, quiet.hashes);
}

}  // namespace
