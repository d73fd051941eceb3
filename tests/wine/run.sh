#!/usr/bin/env bash
# Runs a cross-built Windows test program under Wine, headless, in the build's own Wine prefix,
# which the first caller creates (others wait for it). Usage: run.sh PREFIX PROGRAM.exe [ARGS]
#        run.sh PREFIX --stop   ends that prefix's Wine server.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ "${1:-}" = --stop ]; then
  [ -d "$prefix" ] && wineserver -k 2>/dev/null
  exit 0
fi
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.zirkulon-ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.zirkulon-ready"
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
