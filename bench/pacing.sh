#!/usr/bin/env bash
# Steps per second, CPU use and close latency of both programs on a private Xvfb, from
# screenshots matched to frame numbers. Goals: 60.0 +- 0.5 steps/s, <= 3 % of a core, close < 1 s.
# Usage: bench/pacing.sh [SECONDS per program, default 20]. Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake --preset default >/dev/null
cmake --build --preset default --target x11_probe >/dev/null
status=0
for program in zirkulon zirkulon-trail; do
  build/default/bench/x11_probe pacing "build/default/programs/$program" "$seconds" || status=1
done
exit $status
