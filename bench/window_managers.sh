#!/usr/bin/env bash
# Start-up of the plain demo under each window manager on a private Xvfb: time from exec to the
# window showing and to its first exact frame (the blank time between them is the figure to
# watch: no manager should add a wait), and the outer corner of the frame (goal (0, 0)); then
# STARTS starts of the demo 0.1 s after a fresh window manager each, as a session's start-up
# file does, counting those that fail to show a frame and close with status 0 quietly (goal 0;
# exit status 1 otherwise).
# Usage: bench/window_managers.sh [RUNS, default 5] [PROGRAM, default the built zirkulon]
#        [STARTS, default 50]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset default >/dev/null
cmake --build --preset default --target wm_probe >/dev/null
program=${2:-build/default/programs/zirkulon}
starts=${3:-50}
build/default/bench/wm_probe "$program" "$runs"
build/default/bench/wm_probe --starting-manager "$program" "$starts"
