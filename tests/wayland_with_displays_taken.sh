#!/usr/bin/env bash
# Runs a command (the Wayland rows whose compositors start Xwayland, or any other) with the X
# displays :0 to :40 taken, as on a busy machine, without touching the machine's own: in a mount
# and network namespace of its own, a private /tmp holds a lock file and an abstract socket for
# each, held by a process that ends with the command. Needs root (unshare).
# Usage: tests/wayland_with_displays_taken.sh ctest --test-dir build/default -R 'Cage|Labwc'
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
exec unshare --mount --net --propagation private -- sh -c '
  set -e
  mount -t tmpfs zirkulon-taken /tmp
  mkdir -m 1777 /tmp/.X11-unix
  exec python3 - "$@" <<"PY"
import os, socket, sys
held = []
for display in range(41):
    with open(f"/tmp/.X{display}-lock", "w") as lock:
        lock.write("%10d\n" % os.getpid())
    for name in (f"/tmp/.X11-unix/X{display}", f"\0/tmp/.X11-unix/X{display}"):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(name)
        s.listen(1)
        os.set_inheritable(s.fileno(), True)
        held.append(s)
# The lock files name this process, which becomes the command: they stay held while it runs.
os.execvp(sys.argv[1], sys.argv[1:])
PY
' sh "$@"
