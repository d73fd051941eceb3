// Steps per second from screenshots: a least-squares line through (time, frame number), so the
// one-frame uncertainty of each screenshot averages out over the run.
#include "tests/support/step_rate.h"

#include <thread>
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

}  // namespace

StepRate MeasureStepRate(Display* x, Window window,
                         const std::unordered_map<std::uint64_t, int>& frames, double seconds) {
  StepRate rate;
  std::vector<Sample> samples;
  long unwrapped = 0;
  int last = -1;
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    const auto before = Clock::now();
    const auto found = frames.find(HashScreen(Screenshot(x, window)));
    // The screen shown somewhere between the request and its reply: the midpoint.
    const double at = std::chrono::duration<double>(before - start).count() +
                      std::chrono::duration<double>(Clock::now() - before).count() / 2;
    ++rate.screenshots;
    if (found == frames.end()) {
      ++rate.unmatched;
    } else {
      const int frame = found->second % DotCount;
      if (last >= 0) unwrapped += (frame - last + DotCount) % DotCount;
      last = frame;
      samples.push_back({at, static_cast<double>(unwrapped)});
    }
    std::this_thread::sleep_for(kScreenshotGap);
  }
  if (samples.size() >= 2) rate.steps_per_second = Slope(samples);
  return rate;
}
