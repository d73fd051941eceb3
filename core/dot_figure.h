// The dot-figure core: the sine table, the phase sets and the walk that turns four
// starting phases into the 256 screen points of one figure. Pure computation, no platform.
#pragma once

#include <array>
#include <cstdint>

// Dots in one figure; also the number of table entries and of phase values.
inline constexpr int DotCount = 256;
// Added to both pair sums; the figure is centred at (240, 240), left of the screen's middle.
inline constexpr int FigureCentre = 240;

// One sine period in 256 signed entries, each in -62..62; filled once by BuildSineTable.
struct SineTable {
  std::array<std::int8_t, DotCount> values{};
  std::int8_t operator[](std::uint8_t phase) const { return values[phase]; }
};

// Four table indices, two per coordinate; every operation on them wraps modulo 256.
struct PhaseSet {
  std::uint8_t p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  bool operator==(const PhaseSet&) const = default;
};

// Which pair of phases becomes which axis.
enum class DotMapping {
  SwappedAxes,      // x from (p3, p4), y from (p1, p2)
  QuarterShiftedX,  // x from (p1 + 64, p2 + 64), read as cosines; y from (p3, p4)
};

// One dot's position in screen pixels; both coordinates are always in 116..364.
struct ScreenPoint {
  int x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The 256 points of one figure, in walk order.
using Figure = std::array<ScreenPoint, DotCount>;

// T[i] = trunc(sin(i * 3.1415927 / 128) * 63) in double precision; peaks are 62, not 63.
SineTable BuildSineTable();

// The figure that starts at `start`; `start` itself is left as it is.
Figure DotWalk(const SineTable& table, PhaseSet start, DotMapping mapping);

// One frame's step: p1 forward by one table step, p3 back by one; p2 and p4 stay.
void AdvancePhases(PhaseSet& phases);
