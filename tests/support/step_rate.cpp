// Steps per second from screenshots: a least-squares line through (time, frame number), so the
// one-frame uncertainty of each screenshot averages out over the run.
#include "tests/support/step_rate.h"

#include <algorithm>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tests/support/frame_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far shorter than one 256-frame cycle at any rate a display runs.
constexpr auto kScreenshotGap = 25ms;

struct Sample {
  double seconds;
  double frame;
};

double Slope(const std::vector<Sample>& samples) {
  double mean_t = 0, mean_f = 0;
  for (const Sample& s : samples) mean_t += s.seconds, mean_f += s.frame;
  mean_t /= samples.size();
  mean_f /= samples.size();
  double covariance = 0, variance = 0;
  for (const Sample& s : samples) {
    covariance += (s.seconds - mean_t) * (s.frame - mean_f);
    variance += (s.seconds - mean_t) * (s.seconds - mean_t);
  }
  return variance > 0 ? covariance / variance : 0;
}

// One screenshot: the frame it showed (its number in the catalogue, -1 for none), when, and for
// one that matched none, the pixels it lit.
struct Shot {
  int frame;
  double at;
  LitPixels lit;
};

Shot TakeShot(Display* x, Window window, const std::unordered_map<std::uint64_t, int>& frames,
              Clock::time_point start, bool keep_unmatched) {
  const auto before = Clock::now();
  const std::vector<Pixel> pixels = Screenshot(x, window);
  const auto found = frames.find(HashScreen(pixels));
  // The screen shown somewhere between the request and its reply: the midpoint.
  const double at = std::chrono::duration<double>(before - start).count() +
                    std::chrono::duration<double>(Clock::now() - before).count() / 2;
  if (found != frames.end()) return {found->second, at, {}};
  return {-1, at, keep_unmatched ? LitPixelsOf(pixels) : LitPixels{}};
}

// Whether `shot` is torn between the frames from `from` to `from + steps` (catalogue numbers,
// counted on across the cycle): each lit pixel lit so in one of them, and each pixel that all of
// them light lit. NOTE: a pixel's colour must be one frame's, never a blend or another colour.
bool TornBetween(const LitPixels& shot, const std::vector<LitPixels>& lit, int first, int from,
                 int steps) {
  struct Seen {
    int frames = 0;
    std::vector<Pixel> colours;
  };
  std::unordered_map<int, Seen> seen;
  for (int step = 0; step <= steps; ++step) {
    const int entry = ((from + step - first) % DotCount + DotCount) % DotCount;
    for (const auto& [index, colour] : lit[entry]) {
      Seen& s = seen[index];
      ++s.frames;
      if (std::find(s.colours.begin(), s.colours.end(), colour) == s.colours.end()) {
        s.colours.push_back(colour);
      }
    }
  }
  std::unordered_set<int> shot_lit;
  for (const auto& [index, colour] : shot) {
    const auto s = seen.find(index);
    if (s == seen.end()) return false;
    const auto& colours = s->second.colours;
    if (std::find(colours.begin(), colours.end(), colour) == colours.end()) return false;
    shot_lit.insert(index);
  }
  for (const auto& [index, s] : seen) {
    if (s.frames == steps + 1 && !shot_lit.contains(index)) return false;
  }
  return true;
}

StepRate Measure(Display* x, Window window, const std::unordered_map<std::uint64_t, int>& frames,
                 const std::vector<LitPixels>* lit, int first, double seconds) {
  StepRate rate;
  std::vector<Shot> shots;
  auto start = Clock::now();
  // NOTE: where torn screenshots are told apart, the measurement begins and ends with exact
  // ones, so that each torn one lies between two; the screenshots before and after the
  // measurement's own seconds only bound it.
  if (lit != nullptr) {
    const auto give_up = start + StateDeadline;
    for (;;) {
      Shot shot = TakeShot(x, window, frames, start, false);
      if (shot.frame >= 0) {
        start = Clock::now();
        shots.push_back({shot.frame, 0, {}});
        break;
      }
      ++rate.screenshots, ++rate.unmatched;
      if (Clock::now() >= give_up) return rate;
      std::this_thread::sleep_for(kScreenshotGap);
    }
  }
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    shots.push_back(TakeShot(x, window, frames, start, lit != nullptr));
    std::this_thread::sleep_for(kScreenshotGap);
  }
  const std::size_t measured = shots.size();
  if (lit != nullptr && shots.back().frame < 0) {
    const auto give_up = Clock::now() + StateDeadline;
    do {
      std::this_thread::sleep_for(kScreenshotGap);
      shots.push_back(TakeShot(x, window, frames, start, false));
    } while (shots.back().frame < 0 && Clock::now() < give_up);
  }
  std::vector<Sample> samples;
  long unwrapped = 0;
  int last = -1;
  for (std::size_t i = 0; i < measured; ++i) {
    const Shot& shot = shots[i];
    if (shot.frame >= 0) {
      const int frame = shot.frame % DotCount;
      if (last >= 0) unwrapped += (frame - last + DotCount) % DotCount;
      last = frame;
      samples.push_back({shot.at, static_cast<double>(unwrapped)});
      continue;
    }
    ++rate.unmatched;
    if (lit == nullptr) continue;
    int before = -1, after = -1;
    for (std::size_t j = i; j-- > 0 && before < 0;) before = shots[j].frame;
    for (std::size_t j = i + 1; j < shots.size() && after < 0; ++j) after = shots[j].frame;
    if (before < 0 || after < 0) continue;
    const int steps = (after - before + DotCount) % DotCount;
    if (TornBetween(shot.lit, *lit, first, before, steps)) ++rate.torn;
  }
  rate.screenshots += static_cast<int>(measured);
  if (samples.size() >= 2) rate.steps_per_second = Slope(samples);
  return rate;
}

}  // namespace

StepRate MeasureStepRate(Display* x, Window window,
                         const std::unordered_map<std::uint64_t, int>& frames, double seconds) {
  return Measure(x, window, frames, nullptr, 0, seconds);
}

StepRate MeasureStepRate(Display* x, Window window,
                         const std::unordered_map<std::uint64_t, int>& frames,
                         const std::vector<LitPixels>& lit, int first_settled_frame,
                         double seconds) {
  return Measure(x, window, frames, &lit, first_settled_frame, seconds);
}
