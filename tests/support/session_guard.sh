#!/bin/sh
# Ends whatever a test process started once that process has gone, however it went (its end, an
# uncaught error, CTest's timeout killing it), and removes its scratch folder. Two uses:
#   session_guard.sh guard TOKEN PARENT   the guard of one test process (the harness starts it)
#   session_guard.sh wait                 waits for the guards of this CTest's tests to finish
#
# The guard is started through `setsid -f`, outside the test's process tree (which CTest kills
# on a timeout) and its terminal's signals; it keeps the test's stdout and stderr, so CTest waits
# for it when the test ends by itself. It makes the test's scratch folder, TMPDIR/zirkulon-test-*
# (locked while the guard lives, so that `./dev.sh test` can tell a stale one), writes its path
# to descriptor 4 and closes that. Until its stdin (a pipe the test holds) ends, it reads lines:
#   x N PID    display :N is served by PID: its socket and lock go if that server left them
# Then every process whose environment holds ZIRKULON_SESSION=TOKEN (all the test started, and
# what they started in turn) gets SIGTERM, so that an X server removes its own lock and socket,
# and SIGKILL after 10 s; then the X servers' leftovers, the Wine servers' folders of prefixes
# in the scratch folder (Wine keeps them in /tmp/.wine-UID), and the scratch folder go.
# PARENT is the test's parent (CTest), for `wait`.
set -u
me=session_guard
say() { printf '%s: %s\n' "$me" "$*" >&2; }

# The processes whose environment holds exactly NAME=VALUE.
holding() {
  grep -lzxF -- "$1" /proc/[0-9]*/environ 2>/dev/null | sed 's,^/proc/\([0-9]*\)/environ$,\1,'
}

# Their names, for a message.
names() {
  for pid in "$@"; do cat "/proc/$pid/comm" 2>/dev/null; done | sort | uniq -c |
    awk '{ printf "%s%s (%s)", (NR > 1 ? ", " : ""), $2, $1 }'
}

# Waits up to $2 tenths of a second until no process holds $1; whether none does.
gone_within() {
  tenths=0
  while [ -n "$(holding "$1")" ]; do
    [ "$tenths" -ge "$2" ] && return 1
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

end_processes() {
  marker=ZIRKULON_SESSION=$token
  pids=$(holding "$marker")
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  say "ending what the test left running: $(names $pids)"
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  # shellcheck disable=SC2086
  kill -CONT $pids 2>/dev/null  # a stopped process hears SIGTERM only once continued
  gone_within "$marker" 100 && return 0
  pids=$(holding "$marker")
  # shellcheck disable=SC2086
  say "killing what did not end on SIGTERM: $(names $pids)"
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null
  # shellcheck disable=SC2046
  gone_within "$marker" 50 || say "still running: $(names $(holding "$marker"))"
}

# The socket (and lock, where the server made one) of a display whose server we started and
# that no longer runs: SIGKILL, which CTest's timeout sends, gives it no time to remove them.
# NOTE: the socket only if it is still the file the server made (its inode, taken when we were
# told of it): a server that took the display since made its own. Who listens on that path
# (/proc/net/unix) tells nothing, as a server in another mount namespace may use the same.
remove_x_leftovers() {
  printf '%s' "$displays" | while read -r number server inode; do
    grep -qzxF -- "ZIRKULON_SESSION=$token" "/proc/$server/environ" 2>/dev/null && continue
    lock=/tmp/.X$number-lock socket=/tmp/.X11-unix/X$number
    [ -f "$lock" ] && [ "$(tr -dc 0-9 <"$lock")" = "$server" ] && rm -f "$lock"
    [ -n "$inode" ] && [ "$(stat -c %i "$socket" 2>/dev/null)" = "$inode" ] && rm -f "$socket"
  done
}

# Wine's server folder of each prefix in the scratch folder: named in the prefix by Debian's
# Wine, in /tmp (the tests run Wine without TMPDIR), else by the prefix's device and inode.
remove_wine_leftovers() {
  for prefix in "$scratch"/*/; do
    [ -d "$prefix" ] || continue
    folder=$(cat "$prefix/wineserver" 2>/dev/null)
    case "$folder" in */*) ;; wine-?*) rm -rf "/tmp/$folder" ;; esac
    # shellcheck disable=SC2046
    set -- $(stat -c '%d %i' "$prefix")
    folder=$(printf '/tmp/.wine-%s/server-%x-%x' "$(id -u)" "$1" "$2")
    [ -d "$folder" ] && rm -rf "$folder"
  done
}

guard() {
  token=$1
  # Only the end of stdin ends the guard: not the terminal's Ctrl-C, nor the TERM that
  # `./dev.sh test` sends everything of its run when it is stopped.
  trap '' HUP INT TERM PIPE
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zirkulon-test-XXXXXX") || exit 1
  # NOTE: others may pass through it, not list it: sway and cage run as nobody when we are
  # root, in a runtime folder of theirs inside.
  chmod 711 "$scratch"
  exec 3<"$scratch"
  flock 3
  printf '%s\n' "$scratch" >&4
  exec 4>&-
  displays=
  while read -r kind first second; do
    case $kind in
      x) displays="$displays$first $second $(stat -c %i "/tmp/.X11-unix/X$first" 2>/dev/null)
" ;;
    esac
  done
  end_processes
  remove_x_leftovers
  remove_wine_leftovers
  rm -rf "$scratch"
}

# The guards started by tests of the CTest run that started this, which are still sweeping.
guards_of() {
  grep -lzxF -- "parent-$1" /proc/[0-9]*/cmdline 2>/dev/null |
    sed 's,^/proc/\([0-9]*\)/cmdline$,\1,' | while read -r pid; do
    grep -qzxF guard "/proc/$pid/cmdline" 2>/dev/null && echo "$pid"
  done
}

wait_for_guards() {
  tenths=0
  while [ -n "$(guards_of "$PPID")" ]; do
    if [ "$tenths" -ge 1000 ]; then
      say "guards still running after 100 s: $(guards_of "$PPID" | tr '\n' ' ')"
      exit 1
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

case "${1:-}" in
  guard) guard "$2" ;;
  wait) wait_for_guards ;;
  *)
    say "usage: $0 guard TOKEN parent-PID | wait"
    exit 2
    ;;
esac
