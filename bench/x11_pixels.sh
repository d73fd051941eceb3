#!/usr/bin/env bash
# What the demos' own pixel work costs on the X11 path, before (a build of an earlier commit, by
# default dab710f) and after (this tree), in one run: the scheduler's run time and frames shown
# of zirkulon against bench/tight_loop.c erasing the last figure's dots, and of zirkulon-trail
# against it doing the trail's work (goals <= 1.05 x), at 60 Hz on Xvfb and at 60 and 144 Hz on
# Xorg's dummy driver.
# Each measurement is one program alone on a fresh server, rounds interleaved; min, median, max.
# Exit status 1 when a goal is missed.
# Usage: bench/x11_pixels.sh [SECONDS per measurement, default 2] [ROUNDS, default 12]
# BEFORE=DIR names the earlier build tree (made from BEFORE_COMMIT if missing). Xorg needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-2} rounds=${2:-12}
before=${BEFORE:-build/before-pixels} before_commit=${BEFORE_COMMIT:-dab710f}
cmake --preset default >/dev/null
cmake --build --preset default --target x11_pixels_probe >/dev/null
if [ ! -x "$before/build/programs/zirkulon-trail" ]; then
  mkdir -p "$before"
  git archive "$before_commit" | tar -x -C "$before"
  cmake -S "$before" -B "$before/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZIRKULON_BUILD_TESTS=OFF -DZIRKULON_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$before/build" --target zirkulon zirkulon-trail >/dev/null
fi
bin=build/default/bench old=$before/build/programs new=build/default/programs
unset WAYLAND_DISPLAY
status=0
for server in xvfb:60000 xorg:60000 xorg:144000; do
  kind=${server%:*} millihertz=${server#*:}
  hz=$(awk -v m="$millihertz" 'BEGIN { printf "%.3f", m / 1000 }')
  "$bin/x11_pixels_probe" "$kind" "$millihertz" "$seconds" "$rounds" \
    "tight-dots|Tight loop|||$bin/tight_loop $hz dots" \
    "before|Zirkulon|tight-dots||$old/zirkulon" "after|Zirkulon|tight-dots|1.05|$new/zirkulon" \
    "tight-trail|Tight loop|||$bin/tight_loop $hz trail" \
    "before-trail|Zirkulon Trail|tight-trail||$old/zirkulon-trail" \
    "after-trail|Zirkulon Trail|tight-trail|1.05|$new/zirkulon-trail" || status=1
done
exit $status
