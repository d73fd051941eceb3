#!/usr/bin/env bash
# Google Benchmark figures for one plain frame, one trail frame and one figure walk (compose
# only, in-memory backend) and one present (the X11 path, on a private Xvfb), each as a
# ratio to filling and copying one 640 x 480 x 4-byte buffer on the same machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target frame_benchmark present_benchmark >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for name in frame_benchmark present_benchmark; do
  run=()
  [ "$name" = present_benchmark ] && run=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
  env -u WAYLAND_DISPLAY "${run[@]}" "build/default/bench/$name" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null 2>"$out/$name.log" ||
    { cat "$out/$name.log" >&2; exit 1; }
done
python3 - "$out"/frame_benchmark.json "$out"/present_benchmark.json <<'PY'
import json, sys
for path in sys.argv[1:]:
    runs = {b["run_name"]: b["real_time"] for b in json.load(open(path))["benchmarks"]
            if b.get("aggregate_name") == "median"}
    floor = runs["BM_FillAndCopyBuffer"]
    for name, ns in runs.items():
        print(f"{name:24s} {ns/1000:9.2f} us  {ns/floor:6.3f} x fill-and-copy")
PY
