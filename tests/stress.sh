#!/usr/bin/env bash
# Runs the test suite (or any command) as a busy machine would meet it: every core kept busy
# beside it, only some cores to run on, the first X displays already taken by other servers, and
# a second run of it in another clone at the same moment.
# Usage: tests/stress.sh [--busy] [--cores LIST] [--displays N] [--runs N] [--two-clones]
#                        [-- COMMAND...]
#   --busy        one busy loop per core for as long as the command runs
#   --cores LIST  the command runs on these cores only (taskset -c LIST), e.g. 0,1
#   --displays N  N X servers of our own hold the lowest free display numbers first
#   --runs N      the command N times in a row (default 1); every run is reported
#   --two-clones  each run starts the command in two fresh clones of this checkout's HEAD at
#                 once, as a developer's run and CI's meet on one machine; a run passes only if
#                 both do. The clones (in /var/tmp) are made once, kept for the later runs and
#                 removed at the end; a failed clone's log is kept in build/logs/stress/.
# The default command is ./dev.sh test. Exits non-zero if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf 'stress: %s\n' "$*" >&2; }

busy=0 cores= displays=0 runs=1 two_clones=0
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=1 ;;
    --cores) cores=$2; shift ;;
    --displays) displays=$2; shift ;;
    --runs) runs=$2; shift ;;
    --two-clones) two_clones=1 ;;
    --) shift; break ;;
    *) say "unknown option $1 (see the usage at the top of $0)"; exit 2 ;;
  esac
  shift
done
[ $# -gt 0 ] || set -- ./dev.sh test

helpers=() clones_dir=
stop_helpers() {
  [ ${#helpers[@]} -eq 0 ] || kill "${helpers[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -z "$clones_dir" ] || rm -rf --one-file-system "$clones_dir"
}
trap stop_helpers EXIT
trap 'exit 130' INT TERM

# Each server is started with -displayfd, so it takes the lowest display free at that moment and
# says which once it listens: the next one starts only then.
hold_displays() {
  local i number fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  for ((i = 0; i < displays; i++)); do
    Xvfb -displayfd 3 -screen 0 64x64x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    helpers+=($!)
    read -r number <"$fifo" || { rm -f "$fifo"; say "an X server to hold a display failed to start"; exit 1; }
  done
  rm -f "$fifo"
  say "holding $displays X displays, the last :$number"
}

keep_cores_busy() {
  local i
  for ((i = 0; i < $(nproc); i++)); do
    (while :; do :; done) &
    helpers+=($!)
  done
  say "keeping $(nproc) cores busy"
}

[ "$displays" -gt 0 ] && hold_displays
[ "$busy" -eq 1 ] && keep_cores_busy
[ -n "$cores" ] && set -- taskset -c "$cores" "$@"

# Two clones of HEAD (what is committed, as CI clones it), outside /tmp, which the suites they
# run must leave as they found it.
make_clones() {
  local clone
  clones_dir=$(mktemp -d /var/tmp/zirkulon-stress.XXXXXX)
  for clone in a b; do
    git clone --quiet --no-hardlinks "$PWD" "$clones_dir/$clone"
  done
  say "two clones of $(git rev-parse --short HEAD) in $clones_dir"
}

# The command in both clones, started together; each one's output to a log of its own. Fails
# unless both passed; a failed clone's log is kept.
run_in_two_clones() {
  local clone pids=() status=0 one
  for clone in a b; do
    (cd "$clones_dir/$clone" && exec "$@") >"$clones_dir/$clone.log" 2>&1 &
    pids+=($!)
  done
  for clone in a b; do
    one=0
    wait "${pids[0]}" || one=$?
    pids=("${pids[@]:1}")
    say "  clone $clone: $([ "$one" -eq 0 ] && echo passed || echo "failed (status $one)")"
    tail -n 12 "$clones_dir/$clone.log" | sed "s/^/  $clone| /" >&2
    if [ "$one" -ne 0 ]; then
      status=1
      mkdir -p build/logs/stress
      cp "$clones_dir/$clone.log" "build/logs/stress/run-$run-clone-$clone.log"
      say "  its whole log: build/logs/stress/run-$run-clone-$clone.log"
    fi
  done
  return "$status"
}

[ "$two_clones" -eq 1 ] && make_clones

failures=0
for ((run = 1; run <= runs; run++)); do
  started=$SECONDS status=0
  if [ "$two_clones" -eq 1 ]; then
    run_in_two_clones "$@" || status=$?
  else
    "$@" || status=$?
  fi
  [ "$status" -eq 0 ] || failures=$((failures + 1))
  say "run $run of $runs: $([ "$status" -eq 0 ] && echo passed || echo "failed (status $status)") in $((SECONDS - started)) s"
done
say "$((runs - failures)) of $runs runs passed"
[ "$failures" -eq 0 ]
