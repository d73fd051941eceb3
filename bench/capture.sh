#!/usr/bin/env bash
# zirkulon-capture's PNG speed against its raw output: 1,000 trail frames each way, best of
# three, and the PNG files' sizes. Goal: PNG in at most 4 x the raw time.
# Usage: bench/capture.sh [FRAMES, default 1000]. Exits 1 if the goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1000}
cmake --preset default >/dev/null
cmake --build --preset default --target zirkulon-capture >/dev/null
# ZIRKULON_CAPTURE names another build of the tool to compare with.
capture=${ZIRKULON_CAPTURE:-build/default/tools/zirkulon-capture}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Seconds the command takes, best of three.
best_of_three() {
  local best= start end took
  for _ in 1 2 3; do
    rm -rf "$out/png"
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    best=$(awk -v t="$took" -v b="${best:-$took}" 'BEGIN { print (t < b ? t : b) }')
  done
  echo "$best"
}

raw_frames() { "$capture" --raw -f "0-$((frames - 1))" zirkulon-trail >/dev/null; }
png_frames() { mkdir -p "$out/png" && "$capture" -f "0-$((frames - 1))" -o "$out/png" zirkulon-trail; }

raw=$(best_of_three raw_frames)
png=$(best_of_three png_frames)
read -r total largest < <(stat -c %s "$out"/png/*.png | sort -n | awk '{t += $1; m = $1} END {print t, m}')
ratio=$(awk -v p="$png" -v r="$raw" 'BEGIN { printf "%.2f", p / r }')
printf '%d trail frames: raw %.2f s, PNG %.2f s (%s x raw; goal <= 4)\n' "$frames" "$raw" "$png" "$ratio"
printf 'PNG files: %d bytes a frame on average, largest %d bytes\n' "$((total / frames))" "$largest"
awk -v r="$ratio" 'BEGIN { exit !(r <= 4) }'
