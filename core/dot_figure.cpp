// The dot-figure core: table build and dot walk. Four table reads and two additions per dot;
// no trigonometry after the table is built.
#include "core/dot_figure.h"

#include <cmath>

namespace {

// Slightly larger than pi, which is why the table's peaks truncate to 62.
constexpr double AngleLiteral = 3.1415927;
constexpr double HalfPeriodSteps = 128.0;
constexpr double Amplitude = 63.0;
// A quarter of the table: reading this far ahead turns a sine into a cosine.
constexpr std::uint8_t QuarterPeriod = 64;

// The two table values of a pair, added in a signed 8-bit cell; |sum| <= 124, so it never wraps.
std::int8_t PairSum(const SineTable& table, std::uint8_t a, std::uint8_t b) {
  return static_cast<std::int8_t>(table[a] + table[b]);
}

ScreenPoint MapDot(const SineTable& table, const PhaseSet& q, DotMapping mapping) {
  if (mapping == DotMapping::SwappedAxes) {
    return {FigureCentre + PairSum(table, q.p3, q.p4), FigureCentre + PairSum(table, q.p1, q.p2)};
  }
  // NOTE: the quarter shift goes into the index only; the phases themselves are not moved.
  const auto x = PairSum(table, static_cast<std::uint8_t>(q.p1 + QuarterPeriod),
                         static_cast<std::uint8_t>(q.p2 + QuarterPeriod));
  return {FigureCentre + x, FigureCentre + PairSum(table, q.p3, q.p4)};
}

}  // namespace

SineTable BuildSineTable() {
  SineTable table;
  for (int i = 0; i < DotCount; ++i) {
    // Multiply before dividing, as the reference values were made; the order changes the last bit.
    double angle = i * AngleLiteral;
    angle = angle / HalfPeriodSteps;
    table.values[i] = static_cast<std::int8_t>(std::trunc(std::sin(angle) * Amplitude));
  }
  return table;
}

Figure DotWalk(const SineTable& table, PhaseSet start, DotMapping mapping) {
  Figure figure;
  PhaseSet q = start;
  for (ScreenPoint& point : figure) {
    point = MapDot(table, q, mapping);
    q.p1 = static_cast<std::uint8_t>(q.p1 + 1);
    q.p2 = static_cast<std::uint8_t>(q.p2 + 3);
    q.p3 = static_cast<std::uint8_t>(q.p3 + 1);
    q.p4 = static_cast<std::uint8_t>(q.p4 + 2);
  }
  return figure;
}

void AdvancePhases(PhaseSet& phases) {
  phases.p1 = static_cast<std::uint8_t>(phases.p1 + 1);
  phases.p3 = static_cast<std::uint8_t>(phases.p3 - 1);
}
