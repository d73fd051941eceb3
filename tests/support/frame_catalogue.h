// Every screen a demo can show, as hashes computed on the in-memory backend, so that a
// screenshot of the real window can be matched to the frame it shows.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/memory/platform_memory.h"
#include "shell/demo_shell.h"

inline std::uint64_t HashScreen(std::span<const Pixel> pixels) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (Pixel p : pixels) hash = (hash ^ p) * 1099511628211ull;
  return hash;
}

// The hash of the screen after each of the first `frames` frames (and a few more).
inline std::vector<std::uint64_t> FrameHashes(const DemoProgram& program, int frames) {
  struct Watch {
    std::vector<std::uint64_t> hashes;
    int frames;
  } watch{{}, frames};
  ResetMemoryPlatform();
  SetMemoryPresentObserver(
      [](const DrawingOutput& shown, void* context) {
        auto& w = *static_cast<Watch*>(context);
        w.hashes.push_back(HashScreen(shown.pixels));
        if (static_cast<int>(w.hashes.size()) == w.frames) PostMemoryCloseRequest();
      },
      &watch);
  RunDemo(program);
  return watch.hashes;
}

// Frame numbers by screen hash; where a screen recurs, the first frame that shows it.
inline std::unordered_map<std::uint64_t, int> FrameIndex(const std::vector<std::uint64_t>& hashes,
                                                         int first_frame = 0) {
  std::unordered_map<std::uint64_t, int> index;
  for (int frame = first_frame; frame < static_cast<int>(hashes.size()); ++frame) {
    index.emplace(hashes[frame], frame);
  }
  return index;
}

// Frame numbers by screen hash for one whole cycle, from the first frame after which the
// demo's screens repeat every 256 frames (0 for the plain demo; the trail fills up first).
inline std::unordered_map<std::uint64_t, int> SettledFrameIndex(const DemoProgram& program,
                                                                int first_settled_frame) {
  return FrameIndex(FrameHashes(program, first_settled_frame + DotCount), first_settled_frame);
}

// SettledFrameIndex of `program`, computed once per program for the whole run.
inline const std::unordered_map<std::uint64_t, int>& CachedSettledFrameIndex(
    const DemoProgram& program, int first_settled_frame) {
  static std::unordered_map<const DemoProgram*, std::unordered_map<std::uint64_t, int>> cache;
  auto& index = cache[&program];
  if (index.empty()) index = SettledFrameIndex(program, first_settled_frame);
  return index;
}

// The pixels a screen lights (all others black), by pixel index in increasing order, with their
// colours.
using LitPixels = std::vector<std::pair<int, Pixel>>;

inline LitPixels LitPixelsOf(std::span<const Pixel> pixels) {
  LitPixels lit;
  for (int i = 0; i < static_cast<int>(pixels.size()); ++i) {
    if ((pixels[i] & 0xFFFFFF) != 0) lit.emplace_back(i, pixels[i]);
  }
  return lit;
}

// The lit pixels of each frame of one whole cycle, from the first settled frame: entry k is
// frame first_settled_frame + k, as SettledFrameIndex numbers them.
inline std::vector<LitPixels> SettledLitFrames(const DemoProgram& program,
                                               int first_settled_frame) {
  struct Watch {
    std::vector<LitPixels> frames;
    int seen, first, last;
  } watch{{}, 0, first_settled_frame, first_settled_frame + DotCount};
  ResetMemoryPlatform();
  SetMemoryPresentObserver(
      [](const DrawingOutput& shown, void* context) {
        auto& w = *static_cast<Watch*>(context);
        if (w.seen >= w.first && w.seen < w.last) w.frames.push_back(LitPixelsOf(shown.pixels));
        if (++w.seen == w.last) PostMemoryCloseRequest();
      },
      &watch);
  RunDemo(program);
  return watch.frames;
}
