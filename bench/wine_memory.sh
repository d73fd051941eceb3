#!/usr/bin/env bash
# Resident memory and threads of both Windows programs under Wine, on the path each chooses
# itself (GDI where Windows names no graphics processor, as here) and with GDI asked for, against the
# plainest Win32 GDI window program (bench/wine_minimal_window.c) under the same Wine, on a
# private Xvfb in a fresh prefix with Wine's default settings. Goal: each program's resident
# memory <= 1.5 x the minimal program's, and no Direct3D 9 file mapped on a GDI path.
# Usage: bench/wine_memory.sh [SECONDS each program runs before it is measured, default 5]
# Exits 1 if a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
cmake --preset windows >/dev/null
cmake --build --preset windows --target zirkulon zirkulon-trail >/dev/null
mkdir -p build/windows/bench
x86_64-w64-mingw32-gcc-posix -O2 -mwindows -static bench/wine_minimal_window.c \
  -o build/windows/bench/wine_minimal_window.exe

work=$(mktemp -d)
# NOTE: Debian 13's Wine 10 aborts at start whenever TMPDIR is set; without it, Debian's Wine
# keeps its server's folder in /tmp, named in the prefix's wineserver file.
unset TMPDIR
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  WINEPREFIX=$work/prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  WINEPREFIX=$work/prefix "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
  folder=$(cat "$work/prefix/wineserver" 2>/dev/null || true)
  case "$folder" in */*) ;; wine-?*) rm -rf "/tmp/$folder" ;; esac
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display") WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >/dev/null 2>&1

# Runs a program for $seconds and prints "resident_kB threads direct3d_files".
measure() {
  env "$@" &
  local pid=$!
  sleep "$seconds"
  local rss threads d3d
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
  d3d=$(grep -c -E 'd3d9|wined3d' "/proc/$pid/maps" || true)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$rss $threads $d3d"
}

read -r base base_threads _ < <(measure "$wine" build/windows/bench/wine_minimal_window.exe)
printf '%-34s %8s kB %3s threads\n' "minimal GDI window" "$base" "$base_threads"
status=0
for program in zirkulon zirkulon-trail; do
  for path in auto gdi; do
    setting=ZIRKULON_WIN32_PRESENT=$path
    [ "$path" = auto ] && setting=ZIRKULON_WIN32_PRESENT=
    read -r rss threads d3d < <(measure "$setting" "$wine" "build/windows/programs/$program.exe")
    ratio=$(awk -v a="$rss" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
    verdict=ok
    if awk -v r="$ratio" 'BEGIN {exit !(r > 1.5)}' || [ "$d3d" -gt 0 ]; then
      verdict=MISSED
      status=1
    fi
    printf '%-34s %8s kB %3s threads  %sx  Direct3D files mapped: %s  %s\n' \
      "$program ($path)" "$rss" "$threads" "$ratio" "$d3d" "$verdict"
  done
done
# For comparison, not a goal: Direct3D 9 tried as where a graphics processor is named, found
# costly and let go; what it loaded beneath (Mesa's libraries and threads) stays.
read -r rss threads d3d < <(measure ZIRKULON_WIN32_TRY_DIRECT3D=1 "$wine" build/windows/programs/zirkulon.exe)
printf '%-34s %8s kB %3s threads  %sx  Direct3D files mapped: %s\n' \
  "zirkulon (Direct3D 9 tried, left)" "$rss" "$threads" \
  "$(awk -v a="$rss" -v b="$base" 'BEGIN {printf "%.2f", a / b}')" "$d3d"
exit $status
