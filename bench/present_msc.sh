#!/usr/bin/env bash
# Whether the X Present extension's MSC could pace the X11 path better than its own clock: the
# rate and spread of PresentNotifyMSC completions on a private Xvfb and on Xorg's dummy driver
# at 60, 144 and 59.94 Hz, beside the rate each desktop's mode has (bench/present_msc_probe.c).
# Usage: bench/present_msc.sh [SECONDS, default 10]. Xorg on the dummy driver needs root here.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
cmake --preset default >/dev/null
cmake --build --preset default --target present_msc_probe xorg_run >/dev/null
bin=build/default/bench
unset WAYLAND_DISPLAY
echo "Xvfb (no refresh rate; the X11 path's clock runs at 60 Hz there):"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$bin/present_msc_probe" "$seconds" 60
for millihertz in 60000 144000 59940; do
  hz=$(awk -v m="$millihertz" 'BEGIN { printf "%.4f", m / 1000 }')
  "$bin/xorg_run" "$millihertz" "$bin/present_msc_probe" "$seconds" "$hz"
done
