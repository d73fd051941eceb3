#!/usr/bin/env bash
# What the X11 path costs, before (a build of an earlier commit, by default 4311c3b, the SDL
# path) and after (this tree), in one run: client CPU at 60 Hz on Xvfb and at 60, 144 and 240 Hz
# on Xorg's dummy driver against bench/tight_loop.c doing the same work (goal <= 1.1 x), and
# first frame and resident memory against bench/minimal_window.c (goals <= 1.2 x and <= 1.5 x).
# Usage: bench/x11_cost.sh [SECONDS per measurement, default 5] [ROUNDS, default 3]
# BEFORE=DIR names the earlier build tree (made from BEFORE_COMMIT if missing). Xorg needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5} rounds=${2:-3}
before=${BEFORE:-build/before} before_commit=${BEFORE_COMMIT:-4311c3b}
cmake --preset default >/dev/null
cmake --build --preset default --target x11_cost_probe first_frame_probe >/dev/null
if [ ! -x "$before/build/programs/zirkulon" ]; then
  mkdir -p "$before"
  git archive "$before_commit" | tar -x -C "$before"
  cmake -S "$before" -B "$before/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZIRKULON_BUILD_TESTS=OFF >/dev/null
  cmake --build "$before/build" --target zirkulon >/dev/null
fi
bin=build/default/bench
old=$before/build/programs/zirkulon new=build/default/programs/zirkulon
unset WAYLAND_DISPLAY
for server in xvfb:60000 xorg:60000 xorg:144000 xorg:240000; do
  kind=${server%:*} millihertz=${server#*:}
  hz=$(awk -v m="$millihertz" 'BEGIN { printf "%.3f", m / 1000 }')
  "$bin/x11_cost_probe" "$kind" "$millihertz" "$seconds" "$rounds" "tight|Tight loop|$bin/tight_loop $hz" \
    "before|Zirkulon|$old" "after|Zirkulon|$new"
done
read -r base_ms base_kib _ < <("$bin/first_frame_probe" 7 Minimal "$bin/minimal_window")
printf 'minimal  first frame %7.1f ms, resident %6d KiB\n' "$base_ms" "$base_kib"
for side in "before $old" "after $new"; do
  read -r ms kib _ < <("$bin/first_frame_probe" 7 Zirkulon "${side#* }")
  awk -v s="${side%% *}" -v a="$ms" -v b="$base_ms" -v c="$kib" -v d="$base_kib" 'BEGIN {
    printf "%-8s first frame %7.1f ms (%.2f x minimal), resident %6d KiB (%.2f x minimal)\n",
      s, a, a / b, c, c / d }'
done
