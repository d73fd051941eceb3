// The backends' own retrace clock on made-up clock readings, in nanoseconds as on Linux and in
// performance-counter ticks as on Windows: exact rational rates over hours, restarts, rate changes.
#include "platform/common/retrace_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/support/case_names.h"

namespace {

constexpr std::int64_t kNs = 1'000'000'000;     // the Linux paths' clock
constexpr std::int64_t kTicks = 10'000'000;     // Wine's and most machines' performance counter
constexpr std::int64_t kStart = 5'000'000'000;  // any clock reading; the rows count from it

enum class Do { Next, OnTime, ChangeRate, Restart, Period };

// One step on the clock; times are from the start.
struct Step {
  Do what;
  std::int64_t at = 0;        // Next: now; OnTime: how many deadlines; Restart: the retrace
  std::int64_t expected = 0;  // Next: the deadline; OnTime: the last of them; Period: its units
  RetraceRate rate{};         // ChangeRate
};

Step Next(std::int64_t now, std::int64_t deadline) { return {Do::Next, now, deadline}; }
// `frames` deadlines to a loop that is never late, each asked for at the one before.
Step OnTime(std::int64_t frames, std::int64_t last) { return {Do::OnTime, frames, last}; }
Step ChangeRate(std::int64_t numerator, std::int64_t denominator) {
  return {Do::ChangeRate, 0, 0, {numerator, denominator}};
}
Step Restart(std::int64_t last_retrace) { return {Do::Restart, last_retrace}; }
Step Period(std::int64_t units) { return {Do::Period, 0, units}; }

struct ClockCase {
  const char* name;
  std::int64_t units_per_second;
  RetraceRate rate;
  std::vector<Step> steps;
  friend void PrintTo(const ClockCase& row, std::ostream* out) { *out << row.name; }
};

class RetraceClockSteps : public testing::TestWithParam<ClockCase> {};

TEST_P(RetraceClockSteps, GiveTheDeadlinesOfTheExactRate) {
  const ClockCase& c = GetParam();
  RetraceClock clock;
  StartRetraceClock(clock, c.units_per_second, c.rate, kStart);
  std::int64_t last = kStart;  // the last deadline handed out
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    switch (step.what) {
      case Do::Next:
        last = NextRetrace(clock, kStart + step.at);
        EXPECT_EQ(last - kStart, step.expected);
        break;
      case Do::OnTime:
        for (std::int64_t frame = 0; frame < step.at; ++frame) last = NextRetrace(clock, last);
        EXPECT_EQ(last - kStart, step.expected);
        break;
      case Do::ChangeRate:
        ChangeRetraceRate(clock, step.rate);
        break;
      case Do::Restart:
        RestartRetraceClock(clock, kStart + step.at);
        break;
      case Do::Period:
        EXPECT_EQ(RetracePeriod(clock), step.expected);
        break;
    }
  }
}

constexpr std::int64_t kMs = 1'000'000;  // in ns
constexpr std::int64_t kHundredthTicks = kTicks / 100;

INSTANTIATE_TEST_SUITE_P(
    RetraceClock, RetraceClockSteps,
    testing::Values(
        // Deadline n is the start plus n periods exactly (its fraction dropped), however many.
        ClockCase{"NtscNsForAnHour", kNs, {60000, 1001}, {OnTime(216'001, 3'603'600 * kMs)}},
        ClockCase{"Hz144NsForAnHour", kNs, {144, 1}, {OnTime(518'401, 3'600'000 * kMs)}},
        ClockCase{"Hz30NsForAnHour", kNs, {30, 1}, {OnTime(108'001, 3'600'000 * kMs)}},
        ClockCase{"Hz59_89NsForAnHour", kNs, {5989, 100}, {OnTime(215'605, 3'600'000 * kMs)}},
        ClockCase{"NtscNsFirstPeriods",
                  kNs,
                  {60000, 1001},
                  {Period(16'683'333), OnTime(2, 16'683'333), OnTime(1, 33'366'666),
                   OnTime(1, 50'050'000)}},
        // RandR's 1080p at 59.94 Hz, its pixel clock over its pixels a frame: whole nanoseconds
        // first after 4,635,989 frames, 21 hours.
        ClockCase{"Ntsc1080ModeNsFor21Hours",
                  kNs,
                  {148'351'648, 2200 * 1125},
                  {OnTime(4'635'990, 77'343'750 * kMs)}},
        ClockCase{"Whole60Ticks", kTicks, {60, 1}, {OnTime(61, kTicks)}},
        ClockCase{"Whole144TicksForAMinute", kTicks, {144, 1}, {OnTime(8641, 60 * kTicks)}},
        ClockCase{
            "NtscTicksFor1001Seconds", kTicks, {60000, 1001}, {OnTime(60'001, 1001 * kTicks)}},
        ClockCase{"Rational143981Over1000Ticks",
                  kTicks,
                  {143981, 1000},
                  {OnTime(143'982, 1000 * kTicks)}},
        // A rate that says nothing (Windows' 0/1, Xvfb's modes without timings) is 60 Hz.
        ClockCase{"UnknownRateIsSixty", kTicks, {0, 1}, {OnTime(61, kTicks)}},
        ClockCase{"NoTimingsIsSixty", kNs, {0, 0}, {Period(16'666'666), OnTime(61, 1000 * kMs)}},
        // The first frame shows at once; the next one a period later.
        ClockCase{"FirstDeadlineIsTheStart", kNs, {1000, 1}, {Next(0, 0), Next(10, kMs)}},
        // A loop that falls far behind starts counting again at now instead of racing through the
        // backlog; late by less than a period, the deadline stands and the lost time is made up.
        ClockCase{"StallRestartsTheCountAtNow",
                  kNs,
                  {1000, 1},
                  {Next(0, 0), Next(50 * kMs, 50 * kMs), Next(50 * kMs + 10, 51 * kMs),
                   Next(52 * kMs + kMs / 2, 52 * kMs)}},
        ClockCase{"OnTimeKeepsTheCount",
                  kTicks,
                  {100, 1},
                  {Next(0, 0), Next(kHundredthTicks, kHundredthTicks),
                   Next(kHundredthTicks, 2 * kHundredthTicks)}},
        ClockCase{"APeriodLateKeepsTheCount",
                  kTicks,
                  {100, 1},
                  {Next(0, 0), Next(2 * kHundredthTicks, kHundredthTicks),
                   Next(kHundredthTicks, 2 * kHundredthTicks)}},
        ClockCase{"TwoPeriodsLateRestarts",
                  kTicks,
                  {100, 1},
                  {Next(0, 0), Next(3 * kHundredthTicks, 3 * kHundredthTicks),
                   Next(3 * kHundredthTicks, 4 * kHundredthTicks)}},
        ClockCase{"ASecondLateRestarts",
                  kTicks,
                  {100, 1},
                  {Next(0, 0), Next(101 * kHundredthTicks, 101 * kHundredthTicks),
                   Next(101 * kHundredthTicks, 102 * kHundredthTicks)}},
        // After a move to another monitor the next deadline is one new period after the last.
        ClockCase{"RateChangeContinuesFromTheLastDeadline",
                  kNs,
                  {1000, 1},
                  {OnTime(10, 9 * kMs), ChangeRate(250, 1), Next(9 * kMs + 10, 13 * kMs),
                   Next(9 * kMs + 20, 17 * kMs)}},
        ClockCase{"RateChangeKeepsTheNewFraction",
                  kNs,
                  {60000, 1001},
                  {OnTime(60'001, 1'001'000 * kMs), ChangeRate(120000, 1001),
                   OnTime(120'000, 2'002'000 * kMs)}},
        ClockCase{"RateChangeBeforeTheFirstDeadline",
                  kNs,
                  {1000, 1},
                  {ChangeRate(250, 1), Next(0, 0), Next(10, 4 * kMs)}},
        // Where the last deadline is long past (the device paced meanwhile), the stall rule holds.
        ClockCase{"RateChangeAfterAStallRestartsAtNow",
                  kTicks,
                  {100, 1},
                  {Next(0, 0), ChangeRate(50, 1), Next(kTicks, kTicks),
                   Next(kTicks, kTicks + 2 * kHundredthTicks)}},
        // After the device's own presents the count goes on one period after the last of them.
        ClockCase{"RestartCountsOnFromTheRetraceSeen",
                  kTicks,
                  {100, 1},
                  {Next(0, 0), Restart(kTicks), Next(kTicks, kTicks + kHundredthTicks),
                   Next(kTicks + kHundredthTicks, kTicks + 2 * kHundredthTicks)}}),
    CaseName());

}  // namespace
