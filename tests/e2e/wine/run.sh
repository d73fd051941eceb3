#!/usr/bin/env bash
# Runs a cross-built Windows test program under Wine, headless, in the build's own Wine prefix,
# which the first caller creates (others wait for it). Usage: run.sh PREFIX PROGRAM.exe [ARGS]
# One Wine server serves the prefix while any caller runs; it ends once the last one is done.
set -euo pipefail
prefix=$1
shift
# No offer to install Wine's .NET and HTML engines, which would go to the network.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# NOTE: Debian 13's Wine 10 aborts at start ("free(): invalid pointer") whenever TMPDIR is set,
# as it is for the tests' scratch folder. Without it, Debian's Wine keeps its server's folder in
# /tmp, named in the prefix's wineserver file, and leaves it there: the keeper removes it.
unset DISPLAY WAYLAND_DISPLAY TMPDIR
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
mkdir -p "$(dirname "$prefix")"

# NOTE: a Wine server ends a few seconds after its last program, and a program that connects
# just as it ends is cut off mid-greeting ("wine client error: recvmsg: Connection reset by
# peer"), which concurrent tests hit now and then. So each caller holds a shared lock on
# PREFIX.users while its program runs, and one keeper per server waits for the exclusive lock:
# it ends the server only when no caller is left, and a new caller waits until it has.
exec 8>"$prefix.lock" 9>"$prefix.users"
flock 8
flock -s 9
keeper=$(cat "$prefix.keeper" 2>/dev/null || true)
if [ -z "$keeper" ] || ! kill -0 "$keeper" 2>/dev/null; then
  mkdir -p "$prefix"
  "$server" -p </dev/null >/dev/null 2>&1 8>&- 9>&-
  # NOTE: Wine's services start with the server's first program, and keep its output open as
  # long as the server runs: wineboot's, not a test's, which CTest would wait for.
  if [ ! -f "$prefix/.zirkulon-ready" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 8>&- 9>&-
    touch "$prefix/.zirkulon-ready"
  else
    "$wine" wineboot </dev/null >/dev/null 2>&1 8>&- 9>&-
  fi
  (
    flock -x 7
    "$server" -k || true
    "$server" -w || true
    folder=$(cat "$prefix/wineserver" 2>/dev/null || true)
    case "$folder" in */*) ;; wine-?*) rm -rf "/tmp/$folder" ;; esac
    rm -f "$prefix.keeper"
  ) 7>"$prefix.users" </dev/null >/dev/null 2>&1 8>&- 9>&- &
  echo $! >"$prefix.keeper"
fi
flock -u 8
exec 8>&-
status=0
"$wine" "$@" 9>&- || status=$?
exit $status
