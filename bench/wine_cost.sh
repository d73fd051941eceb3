#!/usr/bin/env bash
# CPU of both Windows programs under Wine against the Linux X11 demos at the same refresh rate,
# each alone on a fresh Xorg dummy desktop (144 and 60 Hz), the Windows programs in a fresh
# prefix with Wine's default settings on the path they choose (bench/wine_cost_probe.cpp).
# Goal: the Windows program's process <= 1.5 x the Linux demo's; Wine's server is printed apart.
# Usage: bench/wine_cost.sh [SECONDS per figure, default 10] [SETTING=value...]
# Xorg needs root, or an Xorg that lets users start it. Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
cmake --preset default >/dev/null
cmake --build --preset default --target wine_cost_probe zirkulon zirkulon-trail >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target zirkulon zirkulon-trail >/dev/null
status=0
for millihertz in 144000 60000; do
  for program in zirkulon zirkulon-trail; do
    printf '%-15s ' "$program"
    build/default/bench/wine_cost_probe "build/default/programs/$program" \
      "build/windows/programs/$program.exe" "$millihertz" "$seconds" "$@" || status=1
  done
done
exit $status
