#!/usr/bin/env bash
# Steps per second of both programs against the refresh rate of the monitor their window is on,
# on desktops made by Xorg's dummy video driver: one monitor at 144, 59.94 or 30 Hz, 60 Hz beside
# 144 Hz (the window moved across), and a mode change from 60 to 75 Hz while it runs.
# Goal: each ratio 1.000 +- 0.001. With `wine`, the Windows programs instead, under Wine in a
# fresh default prefix, on their own choice of present path and on each path forced.
# Usage: bench/refresh.sh [SECONDS per figure, default 15] [wine]
# Xorg runs as an ordinary X server with its own config; it needs root or a Xorg that lets users
# start it. Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
cmake --preset default >/dev/null
cmake --build --preset default --target refresh_probe >/dev/null
status=0
if [ "${2:-}" = wine ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target zirkulon zirkulon-trail >/dev/null
  for present in "" direct3d gdi; do
    for program in zirkulon zirkulon-trail; do
      build/default/bench/refresh_probe "build/windows/programs/$program.exe" "$seconds" $present ||
        status=1
    done
  done
  exit $status
fi
for program in zirkulon zirkulon-trail; do
  build/default/bench/refresh_probe "build/default/programs/$program" "$seconds" || status=1
done
exit $status
