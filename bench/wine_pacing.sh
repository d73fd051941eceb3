#!/usr/bin/env bash
# Steps per second, CPU use of the program's Wine process (and of Wine's server, apart) and
# close latency of both Windows programs under Wine on a private Xvfb with openbox, in a fresh
# prefix with Wine's default settings: on the present path the program chooses itself (auto),
# and on the Direct3D 9 and the GDI path forced. Goals: steps/s within 1 % of the monitor's
# 60 Hz, <= 3 % of a core (auto and GDI), close < 1 s.
# Usage: bench/wine_pacing.sh [SECONDS per run, default 20] [csmt-off]
# (csmt-off turns Direct3D's command-stream thread off, which Wine ships on.) Exits 1 if a
# goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
csmt=${2:-}
cmake --preset windows >/dev/null
cmake --build --preset windows --target zirkulon zirkulon-trail >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default --target wine_probe >/dev/null
status=0
for path in auto direct3d gdi; do
  for program in zirkulon zirkulon-trail; do
    build/default/bench/wine_probe "build/windows/programs/$program.exe" "$seconds" "$path" \
      $csmt || status=1
  done
done
exit $status
