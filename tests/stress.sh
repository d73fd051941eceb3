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
# The default command is ./dev.sh test. After each run, nothing of it may be left: no process it
# started (each carries the run's ZIRKULON_STRESS_RUN mark), nor any new display socket or lock,
# Wine server folder, scratch folder or log of the suite's in /tmp; a run that leaves any fails.
# Exits non-zero if any run failed.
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

# dev.sh's table of suites from a clone's log, without its list of skips; the log's last lines
# where it has none.
clone_summary() {
  if grep -q '^suite  *passed  *failed' "$1"; then
    sed -n '/^suite  *passed  *failed/,$p' "$1" | grep -v '^    skipped: '
  else
    tail -n 12 "$1"
  fi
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
    clone_summary "$clones_dir/$clone.log" | sed "s/^/  $clone| /" >&2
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

# What the suite's runs make in /tmp (or in its folders for X and Wine), one path a line.
suite_entries() {
  find /tmp /tmp/.X11-unix "/tmp/.wine-$(id -u)" -mindepth 1 -maxdepth 1 2>/dev/null |
    sed 's,^/tmp/,,' | grep -E '^(zirkulon-|wine-|efreetd_|\.X[0-9]+-lock$|\.X11-unix/X[0-9]+$|\.wine-[0-9]+/server-)' |
    sort || true
}

# Whether an entry is in use by what still runs: a display's socket a server answers on, a lock
# whose server runs, the folder of a run of dev.sh going on (it holds its lock).
in_use() {
  local path=/tmp/$1 pid
  case "$1" in
    # NOTE: a connection, not /proc/net/unix, which holds the paths of other mount namespaces too.
    .X11-unix/*) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$path" 2>/dev/null ;;
    .X*-lock) pid=$(tr -dc 0-9 <"$path" 2>/dev/null) && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null ;;
    zirkulon-run-*) ! flock -n "$path" true 2>/dev/null ;;
    *) return 1 ;;
  esac
}

# What run $1 left: its processes, and the suite's entries in /tmp that were not there before
# it ($2, from suite_entries) and that nothing running uses. Says each; whether there was none.
nothing_left() {
  local pids entry left=0
  pids=$(grep -lzxF -- "ZIRKULON_STRESS_RUN=$1" /proc/[0-9]*/environ 2>/dev/null |
    sed 's,^/proc/\([0-9]*\)/environ$,\1,' || true)
  for pid in $pids; do
    say "run $1 left process $pid running: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    left=1
  done
  while IFS= read -r entry; do
    in_use "$entry" && continue
    say "run $1 left /tmp/$entry"
    left=1
  done < <(comm -13 <(printf '%s\n' "$2") <(suite_entries))
  return "$left"
}

failures=0
for ((run = 1; run <= runs; run++)); do
  started=$SECONDS status=0 before=$(suite_entries) mark=$$-$run
  if [ "$two_clones" -eq 1 ]; then
    ZIRKULON_STRESS_RUN=$mark run_in_two_clones "$@" || status=$?
  else
    ZIRKULON_STRESS_RUN=$mark "$@" || status=$?
  fi
  if ! nothing_left "$mark" "$before" && [ "$status" = 0 ]; then status=left; fi
  [ "$status" = 0 ] || failures=$((failures + 1))
  say "run $run of $runs: $(case $status in 0) echo passed ;; left) echo "failed (it left what is said above)" ;; *) echo "failed (status $status)" ;; esac) in $((SECONDS - started)) s"
done
say "$((runs - failures)) of $runs runs passed"
[ "$failures" -eq 0 ]
