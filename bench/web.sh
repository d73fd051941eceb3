#!/usr/bin/env bash
# The web build's figures: each demo's .js + .wasm size, raw and gzip -9 (goal: at most 30 KB
# raw, or 25 KB where the module is inside the .js and there is no .wasm), then in headless
# Chromium and Firefox and in WebKitGTK (MiniBrowser under an Xvfb of its own) through
# bench/web_pacing.mjs: steps per second, main-thread time per frame as a ratio to the same
# frames done in JavaScript (min / median / max over the rounds; all medians summed up on the
# last line), and in Chromium Paint events and raster time per frame (goals: 60.0 +- 0.5 where
# the browser gives 60 frames a second, a median of at most 1.05x, none and ~0).
# Usage: bench/web.sh [SECONDS per measurement, default 10] [ROUNDS, default 1].
# Needs tests/e2e/web/node_modules (npm ci there), chromium, firefox-esr, webkit2gtk-driver and xvfb.
# Exits 1 if a goal is missed. `bench/web.sh --sizes` gives the sizes alone, where only
# emscripten and terser are installed (as in a fresh root of another Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes_only=false
if [ "${1:-}" = --sizes ]; then
  sizes_only=true
  shift
fi
seconds=${1:-10}
rounds=${2:-1}
if ! $sizes_only; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target zirkulon-capture >/dev/null
fi
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
status=0
for demo in zirkulon zirkulon-trail; do
  files=("build/web/site/$demo.js")
  size_goal=$((25 * 1000))
  if [ -e "build/web/site/$demo.wasm" ]; then
    files+=("build/web/site/$demo.wasm")
    size_goal=$((30 * 1000))
  fi
  raw=0 packed=0
  for file in "${files[@]}"; do
    raw=$((raw + $(stat -c %s "$file")))
    packed=$((packed + $(gzip -9 -c "$file" | wc -c)))
  done
  verdict=ok
  [ $raw -le $size_goal ] || { verdict=MISSED; status=1; }
  echo "$demo: $raw bytes raw, $packed gzip -9, in ${files[*]##*/} (goal <= $size_goal raw) $verdict"
done
$sizes_only && exit $status
node bench/web_pacing.mjs --site build/web/site \
  --capture build/default/tools/zirkulon-capture --seconds "$seconds" --rounds "$rounds" || status=1
exit $status
