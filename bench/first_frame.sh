#!/usr/bin/env bash
# Time from the spawn to the first green pixel on the X server, and resident memory after 2 s,
# for both demos on a private Xvfb with and without openbox, beside a minimal Xlib program with
# a shared-memory image (bench/minimal_window.c). Goals: first frame within 1.2 x and resident
# memory within 1.5 x the minimal program's.
# Usage: bench/first_frame.sh [RUNS per figure, default 15]. Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
cmake --preset default >/dev/null
cmake --build --preset default --target first_frame_probe minimal_window >/dev/null
minimal=build/default/bench/minimal_window
probe=build/default/bench/first_frame_probe
time_goal=1.2 memory_goal=1.5
status=0
for wm in "" --window-manager; do
  read -r base_ms base_kib base_gl < <("$probe" "$runs" $wm Minimal "$minimal") ||
    { echo "first_frame.sh: the minimal program showed nothing" >&2; exit 1; }
  printf '%-16s %-16s first frame %7.1f ms, resident %6d KiB, GL loaded %s\n' minimal \
    "${wm:-no-wm}" "$base_ms" "$base_kib" "$base_gl"
  for demo in "zirkulon Zirkulon" "zirkulon-trail Zirkulon Trail"; do
    program=${demo%% *} title=${demo#* }
    read -r ms kib gl < <("$probe" "$runs" $wm "$title" "build/default/programs/$program") ||
      { echo "first_frame.sh: $program showed nothing" >&2; exit 1; }
    verdict=$(awk -v a="$ms" -v b="$base_ms" -v c="$kib" -v d="$base_kib" -v g="$time_goal" \
      -v h="$memory_goal" \
      'BEGIN { t = a / b; m = c / d; printf "%.2f x %.2f x %s", t, m, (t <= g && m <= h) ? "ok" : "MISSED" }')
    printf '%-16s %-16s first frame %7.1f ms, resident %6d KiB, GL loaded %s: %s\n' "$program" \
      "${wm:-no-wm}" "$ms" "$kib" "$gl" "$verdict"
    [[ $verdict == *MISSED ]] && status=1
  done
done
exit $status
