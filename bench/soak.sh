#!/usr/bin/env bash
# Runs each program on a private Xvfb for a while, sampling its resident memory once a second;
# it must stay flat. Usage: bench/soak.sh [SECONDS, default 600]. Both programs run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake --preset default >/dev/null
cmake --build --preset default --target x11_probe >/dev/null
pids=()
for program in zirkulon zirkulon-trail; do
  build/default/bench/x11_probe soak "build/default/programs/$program" "$seconds" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
