#!/usr/bin/env bash
# Runs a cross-built Windows test program under Wine, headless, in the build's own Wine prefix,
# which the first caller creates (others wait for it). Usage: run.sh PREFIX PROGRAM.exe [ARGS]
# The prefix's Wine server ends by itself a few seconds after its last program.
set -euo pipefail
prefix=$1
shift
# No offer to install Wine's .NET and HTML engines, which would go to the network.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.zirkulon-ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    touch "$prefix/.zirkulon-ready"
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
