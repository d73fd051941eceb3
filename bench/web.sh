#!/usr/bin/env bash
# The web build's figures: each demo's .js + .wasm size before compression (goal: at most
# 100 KB), then steps per second and main-thread time per frame in headless Chromium (goals:
# 60.0 +- 0.5, under 1 ms). Usage: bench/web.sh [SECONDS per measurement, default 10].
# Needs tests/web/node_modules (npm ci there). Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
size_goal=$((100 * 1000))
cmake --preset default >/dev/null
cmake --build --preset default --target zirkulon-capture >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
status=0
for demo in zirkulon zirkulon-trail; do
  js=$(stat -c %s "build/web/site/$demo.js")
  wasm=$(stat -c %s "build/web/site/$demo.wasm")
  verdict=ok
  [ $((js + wasm)) -le $size_goal ] || { verdict=MISSED; status=1; }
  echo "$demo: $js + $wasm = $((js + wasm)) bytes of .js + .wasm (goal <= $size_goal) $verdict"
done
node bench/web_pacing.mjs --site build/web/site \
  --capture build/default/tools/zirkulon-capture --seconds "$seconds" || status=1
exit $status
