#!/usr/bin/env bash
# Steps per second, CPU use and close latency of both programs on native Wayland (a private
# weston on its x11 backend), beside weston's own client's frame rate in the same run.
# Goals: ratio 1.00 +- 0.01, <= 3 % of a core, close < 1 s.
# Usage: bench/wayland_pacing.sh [SECONDS per program, default 20]. Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake --preset default >/dev/null
cmake --build --preset default --target wayland_probe >/dev/null
status=0
for program in zirkulon zirkulon-trail; do
  build/default/bench/wayland_probe "build/default/programs/$program" "$seconds" || status=1
done
exit $status
