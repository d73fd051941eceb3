#!/usr/bin/env bash
# zirkulon-capture's PNG files against their yardsticks, in one run of interleaved rounds: the
# tool before (a build of an earlier commit) and after (this tree), the tight libpng loop
# (bench/capture_libpng_loop.cpp) writing the same files, and the tool's raw output; wall time
# and CPU (user + system of all threads) of each, min/median/max over the rounds, and the files'
# sizes. Goals: the same bytes as the libpng loop; CPU <= 1.0 x the loop's and wall time no
# worse than it; PNG in at most 4 x the raw time. Exits 1 if a goal is missed.
# Usage: bench/capture.sh [FRAMES, default 1000] [ROUNDS, default 7]
# BEFORE=DIR names the earlier build tree (made from BEFORE_COMMIT, by default fec377e, if
# missing); BEFORE=none leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1000} rounds=${2:-7}
before=${BEFORE:-build/before-capture} before_commit=${BEFORE_COMMIT:-fec377e}
cmake --preset default >/dev/null
cmake --build --preset default --target zirkulon-capture capture_libpng_loop >/dev/null
if [ "$before" != none ] && [ ! -x "$before/build/tools/zirkulon-capture" ]; then
  mkdir -p "$before"
  git archive "$before_commit" | tar -x -C "$before"
  cmake -S "$before" -B "$before/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZIRKULON_BUILD_TESTS=OFF -DZIRKULON_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$before/build" --target zirkulon-capture >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
last=$((frames - 1))

sides=(loop after raw)
[ "$before" != none ] && sides=(loop before after raw)

# Runs the side once, into the directory, appending "wall user system" to its times.
measure() {
  local command
  case $1 in
    loop) command=(build/default/bench/capture_libpng_loop zirkulon-trail 0 "$last" "$2") ;;
    before) command=("$before/build/tools/zirkulon-capture" -f "0-$last" -o "$2" zirkulon-trail) ;;
    after) command=(build/default/tools/zirkulon-capture -f "0-$last" -o "$2" zirkulon-trail) ;;
    raw) command=(build/default/tools/zirkulon-capture --raw -f "0-$last" zirkulon-trail) ;;
  esac
  /usr/bin/time -a -o "$out/$1.times" -f '%e %U %S' "${command[@]}" >/dev/null
}

for ((round = 0; round < rounds; ++round)); do
  # Each round starts with another side, so that no side always follows the same one.
  for ((i = 0; i < ${#sides[@]}; ++i)); do
    side=${sides[(i + round) % ${#sides[@]}]}
    rm -rf "${out:?}/$side" && mkdir "$out/$side"
    measure "$side" "$out/$side"
  done
  for side in before after; do
    [ -d "$out/$side" ] || continue
    if ! diff -r -q "$out/loop" "$out/$side" >/dev/null; then
      echo "$side: its PNG files differ from the libpng loop's" >&2
      exit 1
    fi
  done
done

# "min median max" of column $2 (1 wall, 2 cpu) of the side's times.
stats() {
  awk -v c="$2" '{ v = c == 1 ? $1 : $2 + $3; print v }' "$out/$1.times" | sort -g |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f %.2f %.2f\n", v[1], m, v[NR] }'
}
read -r loop_wall_min loop_wall loop_wall_max < <(stats loop 1)
read -r loop_cpu_min loop_cpu loop_cpu_max < <(stats loop 2)
printf '%d trail frames, %d interleaved rounds, seconds min/median/max:\n' "$frames" "$rounds"
printf '%-22s wall %.2f/%.2f/%.2f  CPU %.2f/%.2f/%.2f\n' "libpng loop (1 thread)" \
  "$loop_wall_min" "$loop_wall" "$loop_wall_max" "$loop_cpu_min" "$loop_cpu" "$loop_cpu_max"
for side in before after; do
  [ -f "$out/$side.times" ] || continue
  read -r wall_min wall wall_max < <(stats "$side" 1)
  read -r cpu_min cpu cpu_max < <(stats "$side" 2)
  printf '%-22s wall %.2f/%.2f/%.2f  CPU %.2f/%.2f/%.2f  (CPU %.2f x the loop, wall %.2f x)\n' \
    "zirkulon-capture $side" "$wall_min" "$wall" "$wall_max" "$cpu_min" "$cpu" "$cpu_max" \
    "$(awk -v a="$cpu" -v b="$loop_cpu" 'BEGIN { print a / b }')" \
    "$(awk -v a="$wall" -v b="$loop_wall" 'BEGIN { print a / b }')"
done
read -r raw_min raw raw_max < <(stats raw 1)
read -r _ after_wall _ < <(stats after 1)
printf '%-22s wall %.2f/%.2f/%.2f  (PNG after: %.2f x raw)\n' "raw frames (after)" \
  "$raw_min" "$raw" "$raw_max" "$(awk -v a="$after_wall" -v b="$raw" 'BEGIN { print a / b }')"
read -r total largest < <(stat -c %s "$out"/after/*.png | sort -n | awk '{t += $1; m = $1} END {print t, m}')
printf 'PNG files: the same bytes as the libpng loop'"'"'s; %d bytes a frame on average, largest %d\n' \
  "$((total / frames))" "$largest"
read -r _ after_cpu _ < <(stats after 2)
awk -v c="$after_cpu" -v lc="$loop_cpu" -v w="$after_wall" -v lw="$loop_wall" -v r="$raw" \
  'BEGIN { exit !(c <= lc && w <= lw && w <= 4 * r) }'
