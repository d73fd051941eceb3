#!/usr/bin/env bash
# Resident memory, time to the first frame and CPU use of both programs on native Wayland
# (weston on its x11 backend and mutter nested, with libdecor's title bar; sway headless and
# KWin virtual or nested on Xvfb, with their own), each as a ratio in the same run: memory
# against the same build's X11 path and against weston's own client weston-simple-shm, the
# first frame against weston-simple-shm's; then what libdecor costs where it draws (the
# libraries mapped only there).
# Goals: memory <= 1.5 x the X11 path and <= 8 x weston-simple-shm, first frame <= 1.5 x,
# CPU <= 3 % of a core. Usage: bench/wayland_footprint.sh [RUNS, default 5] [PROGRAM_DIR]
# (PROGRAM_DIR: another build's programs/, to measure that build the same way).
# Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
programs=${2:-build/default/programs}
cmake --preset default >/dev/null
cmake --build --preset default --target wayland_footprint_probe zirkulon zirkulon-trail >/dev/null
status=0
for program in zirkulon zirkulon-trail; do
  build/default/bench/wayland_footprint_probe "$runs" "$programs/$program" weston sway mutter kwin || status=1
done
exit $status
