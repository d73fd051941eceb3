#!/usr/bin/env bash
# What each program costs the compositor: weston's own CPU share (x11 backend, pixman) while it
# runs, for this build and another build's programs, at output scales 1 and 3, as a ratio from
# the same run (medians of RUNS, alternating). With OTHER_PROGRAM_DIR a build from before the
# opaque region, the ratio is what the opaque region saves weston.
# Usage: bench/wayland_compositor.sh OTHER_PROGRAM_DIR [RUNS, default 5] [SECONDS, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
other=${1:?usage: bench/wayland_compositor.sh OTHER_PROGRAM_DIR [RUNS] [SECONDS]}
runs=${2:-5}
seconds=${3:-10}
cmake --preset default >/dev/null
cmake --build --preset default --target wayland_compositor_probe zirkulon zirkulon-trail >/dev/null
for program in zirkulon zirkulon-trail; do
  build/default/bench/wayland_compositor_probe "$runs" "$seconds" \
    "build/default/programs/$program" "$other/$program"
done
