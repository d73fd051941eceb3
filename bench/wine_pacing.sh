#!/usr/bin/env bash
# Steps per second, CPU use of the program's Wine process (and of Wine's server, apart) and
# close latency of both Windows programs under Wine on a private Xvfb with openbox, for the
# Direct3D 9 and the GDI present path. Goals: 60.0 +- 0.5 steps/s, <= 3 % of a core, close < 1 s.
# Usage: bench/wine_pacing.sh [SECONDS per run, default 20] [wine-defaults]
# (wine-defaults leaves Direct3D's command-stream thread on, as Wine ships it.) Exits 1 if a
# goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
defaults=${2:-}
cmake --preset windows >/dev/null
cmake --build --preset windows --target zirkulon zirkulon-trail >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default --target wine_probe >/dev/null
status=0
for path in direct3d gdi; do
  for program in zirkulon zirkulon-trail; do
    build/default/bench/wine_probe "build/windows/programs/$program.exe" "$seconds" "$path" \
      $defaults || status=1
  done
done
exit $status
