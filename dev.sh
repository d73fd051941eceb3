#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for Zirkulon (only what is missing), builds it, and runs a
# demo or the whole test suite, makes the Debian package, or builds and serves the demos' web
# pages or the Windows zip; where there is no dpkg, it builds and runs the demos if their tools
# and libraries are there. Usage: ./dev.sh demo | trail | test [SUITE...] | build | package |
# pictures | web [PORT] | windows | packages COMMAND | help   (usage() below says what each does;
# test alone runs all four suites)
set -euo pipefail
cd "$(dirname "$0")"

# The packages of each purpose, each named once. Those the build itself looks for go in through
# build_needs, with what the build finds of each: where there is no dpkg, that is what is
# checked instead, a program on PATH or pkg-config modules.
declare -A build_package_provides=()
# build_needs LIST PACKAGE [program:NAME | module:NAME]...
build_needs() {
  local -n into=$1
  into+=("$2")
  build_package_provides[$2]=${*:3}
}
# The programs as users build them (demo, trail, package), no tests: the compiler and tools.
build_needs program_packages g++ program:g++
build_needs program_packages cmake program:cmake
build_needs program_packages ninja-build program:ninja
build_needs program_packages pkg-config program:pkg-config
# zlib, on which our own PNG encoder writes the capture tool's files and the icons; libwebp and
# libwebpmux for the capture tool's animations (libwebpdemux, which reads them back in the
# tests, comes in the same package).
build_needs program_packages zlib1g-dev module:zlib
build_needs program_packages libwebp-dev module:libwebp module:libwebpmux module:libwebpdemux
# The X11 client: Xlib, and libxcb (through libX11-xcb) for the check of the display's name and
# questions sent together; the exact refresh rate from X's RandR extension; MIT-SHM (libXext):
# the X11 screen in shared memory.
build_needs program_packages libx11-dev module:x11
build_needs program_packages libx11-xcb-dev module:x11-xcb
build_needs program_packages libxcb1-dev module:xcb
build_needs program_packages libxrandr-dev module:xrandr
build_needs program_packages libxext-dev module:xext
# Native Wayland: the client library's headers and wayland-scanner (the server library in the
# same package is for the tests' own compositor), the protocols' XML it makes our protocol code
# from, libdecor for the decorations where the compositor draws none, and the plugin that draws
# them (title bar, close box), without which the window has none there; the plugin is looked
# for only when a window opens.
build_needs program_packages libwayland-dev module:wayland-client module:wayland-server \
  module:wayland-scanner
build_needs program_packages wayland-protocols module:wayland-protocols
build_needs program_packages libdecor-0-dev module:libdecor-0
build_needs program_packages libdecor-0-plugin-1-cairo
# What only a build with the tests and benchmarks needs (build, pictures, test): GoogleTest,
# Google Benchmark, and libpng, which reads our PNG files back; xcb's Present for the benchmark
# of its retrace wait, DAMAGE for the one of the first frame; XTest, which the X test harness
# links for its clicks and keys; libdbus, with which the Wayland tests ask KWin for screenshots.
build_needs test_build_packages libgtest-dev module:gtest module:gtest_main
build_needs test_build_packages libbenchmark-dev module:benchmark
build_needs test_build_packages libpng-dev module:libpng
build_needs test_build_packages libxcb-present-dev module:xcb-present
build_needs test_build_packages libxdamage-dev module:xdamage
build_needs test_build_packages libxtst-dev module:xtst
build_needs test_build_packages libdbus-1-dev module:dbus-1
test_packages=(xvfb openbox valgrind)
# The summary after the suites reads CTest's results with Python.
test_packages+=(python3)
# weston for the tests on a private compositor; the other compositors the Wayland tests run:
# sway and cage headless (grim takes their screenshots; cage will not start without Xwayland),
# and mutter nested on Xvfb.
test_packages+=(weston sway cage grim xwayland mutter)
# KWin on its virtual output (its screenshots come through D-Bus), and labwc headless with
# wlr-randr for its output's scale: labwc is in Debian 13 but not 12, so it is installed only
# where the distribution has it (its rows skip elsewhere); so is libdecor's GTK plugin, a
# Debian 13 desktop's default, whose rows run beside the cairo plugin's.
test_packages+=(kwin-wayland)
optional_test_packages=(labwc wlr-randr libdecor-0-plugin-1-gtk)
# The Debian package and its checks: dependencies from the binaries, the desktop's validators,
# manual page linters, and a FAT filesystem through FUSE for the capture tests.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream groff-base mandoc)
capture_test_packages=(dosfstools fusefat)
# The end-to-end table under window managers: the managers, the bus and settings daemon xfwm4
# cannot start without (Enlightenment needs the bus too), and a font for i3.
test_packages+=(xfwm4 xfconf dbus-daemon fluxbox i3-wm icewm herbstluftwm enlightenment
  fonts-dejavu-core)
# Desktops at chosen refresh rates for the tests of RandR's rate (Xorg's dummy video driver,
# started by the tests themselves).
test_packages+=(xserver-xorg-core xserver-xorg-video-dummy)
# The web build, and the browsers its tests drive: Chromium through Playwright, Firefox ESR
# through Puppeteer over WebDriver BiDi (both from npm, pinned in tests/e2e/web/package-lock.json;
# neither ever downloads a browser of its own).
web_packages=(cmake ninja-build emscripten python3)
# terser shortens the names in Emscripten's JavaScript, which keeps each demo's .js (the module
# inside) small without the Closure Compiler Debian's emscripten lacks.
web_packages+=(terser)
# chromium-sandbox too, as Chromium itself asks for where a user may not make user namespaces
# (a chroot, a system that restricts them): its sandbox then needs this helper. The tests run
# Chromium sandboxed for every user but root.
browser_test_packages=(chromium chromium-sandbox firefox-esr)
# The Windows build (cross-compiled with mingw-w64, with zlib for the PNG encoder) and its tests
# under the 64-bit Wine, which also runs zirkulon-icon at build time for the programs' icons.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest wine
  wine64)

say() { printf 'dev.sh: %s\n' "$*" >&2; }

# CI builds with warnings as errors; everyone else gets the same build without that. The
# programs alone, as users build them (demo, trail, package), have a build of their own, with
# no tests or benchmarks, so that none of their libraries is needed.
preset=default programs_preset=programs
[ -n "${CI:-}" ] && preset=ci programs_preset=programs-ci

usage() {
  cat <<USAGE
usage: ./dev.sh COMMAND   (first installs the Debian packages it needs that are missing)
  demo              builds zirkulon in build/$programs_preset and runs it (needs an X or Wayland desktop)
  trail             builds zirkulon-trail in build/$programs_preset and runs it (the same)
  test [SUITE...]   runs the suites default, sanitize, web and windows (or those named), then a summary
  build             builds everything in build/$preset, runs nothing
  package           builds the Debian package in build/$programs_preset and checks it with lintian
  pictures          writes the README's pictures in docs/ again, with zirkulon-capture
  web [PORT]        builds the web pages and serves them on http://127.0.0.1:PORT/ (8000 if none)
  windows           cross-builds the Windows programs and their zip in build/windows/package
  packages COMMAND  prints the Debian packages COMMAND installs where they are missing
  help              shows this (also -h or --help)
USAGE
}

# A call dev.sh cannot make sense of: what is wrong, the usage on stderr, status 2.
usage_error() {
  say "$*"
  usage >&2
  exit 2
}

# Another apt or dpkg may be running (unattended upgrades on a fresh machine): wait for it.
apt_lock_wait_seconds=900
# NOTE: sudo gives apt an environment of its own, so the frontend goes on sudo's command line.
apt_get() {
  local as_root=(env)
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get \
    -o DPkg::Lock::Timeout=$apt_lock_wait_seconds "$@"
}

# Installing needs root: root itself, sudo without a password, or sudo asking for one on the
# terminal. Failing these, before any apt-get: what is needed, and the command an administrator
# can run (a run without a terminal must never wait for a password).
check_root_for() {
  [ "$(id -u)" -eq 0 ] && return 0
  local reason
  if ! command -v sudo >/dev/null 2>&1; then
    reason="sudo is not installed"
  elif sudo -n true 2>/dev/null; then
    return 0
  elif ! (: </dev/tty) 2>/dev/null; then
    reason="sudo wants a password and there is no terminal to ask for it on"
  elif sudo -v; then
    return 0
  else
    reason="sudo refused $(id -un)"
  fi
  say "installing the missing packages needs root or sudo rights ($reason); an administrator can run:"
  printf '  sudo apt-get install --no-install-recommends %s\n' "$*" >&2
  exit 1
}

# apt-get update takes the package lists' lock without waiting for it, so wait here.
apt_update() {
  local log waited=0 status
  log=$(mktemp)
  while true; do
    status=0
    apt_get update -q >"$log" 2>&1 || status=$?
    grep -v -e 'Could not get lock' -e 'Unable to lock' "$log" || true
    [ "$status" -eq 0 ] && break
    if ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge "$apt_lock_wait_seconds" ]; then
      rm -f "$log"
      say "apt-get update failed"
      exit 1
    fi
    if [ "$waited" -eq 0 ]; then
      say "another apt or dpkg holds the package lists; waiting for it (up to $((apt_lock_wait_seconds / 60)) minutes)"
    fi
    sleep 5
    waited=$((waited + 5))
  done
  rm -f "$log"
}

# Where there is no dpkg: the build packages named checked by what they provide; nothing is
# installed, and whatever is missing is named by its program or pkg-config module.
check_build_without_dpkg() {
  local package provided name missing=() pkg_config=yes
  command -v pkg-config >/dev/null 2>&1 || pkg_config=
  for package in "$@"; do
    [ -v "build_package_provides[$package]" ] || {
      say "dev.sh names no program or pkg-config module for $package"
      exit 1
    }
    for provided in ${build_package_provides[$package]}; do
      name=${provided#*:}
      case "$provided" in
        program:*) command -v "$name" >/dev/null 2>&1 || missing+=("program $name") ;;
        module:*) [ -z "$pkg_config" ] || pkg-config --exists "$name" || missing+=("pkg-config module $name") ;;
      esac
    done
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local list unchecked=""
  printf -v list '%s, ' "${missing[@]}"
  [ -n "$pkg_config" ] || unchecked=" (the libraries cannot be checked without pkg-config)"
  say "no dpkg here, and the build needs these, which are missing: ${list%, }$unchecked; install them with your package manager"
  exit 1
}

install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    check_build_without_dpkg "$@"
    return
  fi
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    say "this is not a Debian or Ubuntu system; install these with your package manager: ${missing[*]}"
    exit 1
  fi
  check_root_for "${missing[@]}"
  say "installing ${missing[*]}"
  apt_update
  apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# Of the packages named, those the distribution has; the others are left out without a word.
install_available() {
  local available=() package
  for package in "$@"; do
    apt-cache show --no-all-versions "$package" >/dev/null 2>&1 && available+=("$package")
  done
  [ ${#available[@]} -eq 0 ] || install_missing "${available[@]}"
}

# Node.js and npm: the machine's own where it has them, else Debian's (18 on Debian 12, which
# the pinned Playwright still takes).
install_node() {
  command -v node >/dev/null 2>&1 || install_missing nodejs
  command -v npm >/dev/null 2>&1 || install_missing npm
  local major
  major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$major" -lt 18 ]; then
    say "the browser tests need Node.js 18 or later; this one is $(node --version)"
    exit 1
  fi
}

# The site in build/web/site; its tests take the exact frames from this build's zirkulon-capture.
build_web() {
  cmake --preset web -DZIRKULON_CAPTURE="$PWD/build/$preset/tools/zirkulon-capture"
  cmake --build --preset web
}

# Configures the preset named, and builds the targets named after it (everything when none is).
build() {
  local at=$1
  shift
  cmake --preset "$at" && cmake --build --preset "$at" ${1:+--target "$@"}
}

# Each suite's output goes to the terminal and to build/logs/SUITE.log, its CTest results to
# build/logs/SUITE.xml (JUnit), which the summary reads.
log_dir=$PWD/build/logs

# The steps of one suite, each only after the one before it succeeded.
suite_steps() {
  local junit=$log_dir/$1.xml
  case "$1" in
    # As built for users: the X server, allocation and memcheck tests, the Debian package
    # made and checked, and the Windows programs under Wine.
    default) ctest --preset "$preset" --output-junit "$junit" ;;
    # The same again under AddressSanitizer and UndefinedBehaviorSanitizer.
    sanitize)
      cmake --preset sanitize && cmake --build --preset sanitize &&
        ctest --preset sanitize --output-junit "$junit"
      ;;
    # The web build in headless Chromium and Firefox; no browser is ever downloaded.
    web)
      (cd tests/e2e/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund) && build_web &&
        ctest --preset web --output-junit "$junit"
      ;;
    # The Windows build's own tests, as Windows programs under Wine, and its zip.
    windows)
      cmake --preset windows && cmake --build --preset windows &&
        ctest --preset windows --output-junit "$junit" && cpack --preset windows
      ;;
  esac
}

# The command's output on the terminal and in the log named first; its status.
logged() {
  local log=$1
  shift
  "$@" 2>&1 | tee "$log"
}

# Runs a command of the run in the background, with the run's mark, and waits for it, so that
# a TERM or Ctrl-C reaches the traps at once, not once the command is done. NOTE: in braces, as
# a simple command in the background would ignore Ctrl-C, and so would all it starts.
interruptible() {
  {
    export ZIRKULON_RUN=$run_name
    "$@"
  } &
  job=$!
  local status=0
  wait "$job" || status=$?
  job=
  return "$status"
}

# The suites' scratch files: one folder of this run's, TMPDIR for all that it starts, locked as
# long as a process of the run has it open. It goes at the end, however the run ends, after what
# the run started has ended: on a TERM or Ctrl-C, each process of the run gets SIGTERM at once
# (again and again, as a shell of the run may start its next step), and each test's guard then
# ends what its test started.
# The next run removes a folder whose run was killed (nobody holds its lock), and the scratch
# folder of a test whose guard was killed; nothing else in TMPDIR is touched.
start_run() {
  local tmp=${TMPDIR:-/tmp} dir
  # NOTE: only folders a minute old: a new one is locked a moment after it is made.
  while IFS= read -r dir; do
    flock -n "$dir" true 2>/dev/null && rm -rf "$dir"
  done < <(find "$tmp" -maxdepth 1 -type d \( -name 'zirkulon-run-??????' -o \
    -name 'zirkulon-test-??????' \) -mmin +1 2>/dev/null)
  run_dir=$(mktemp -d "$tmp/zirkulon-run-XXXXXX")
  # NOTE: others may pass through it (the tests' compositors that run as nobody), not list it.
  chmod 711 "$run_dir"
  exec 9<"$run_dir"
  flock 9
  run_name=${run_dir##*/}
  export TMPDIR=$run_dir
  trap end_run EXIT
  trap 'interrupted=1; exit 143' TERM
  trap 'interrupted=1; exit 130' INT
}

# The processes of the run still there: the running command's tree (its shells carry no mark of
# their own), and each process that carries the run's mark, ZIRKULON_RUN, as all that the run
# started does, also what left the tree (a Wine server, a test's guard); dev.sh's own helpers
# carry none.
run_processes() {
  {
    # NOTE: only while the command's shell is still dev.sh's child, its number not yet reused.
    [ -z "${job:-}" ] || ps -e -o pid=,ppid= | awk -v root="$job" -v shell=$$ '
      { parent[$1] = $2 }
      END {
        if (parent[root] != shell) exit
        for (pid in parent) {
          for (up = pid; up in parent && up != root; up = parent[up]) {}
          if (up == root) print pid
        }
      }'
    grep -lzxF -- "ZIRKULON_RUN=$run_name" /proc/[0-9]*/environ 2>/dev/null |
      sed 's,^/proc/\([0-9]*\)/environ$,\1,'
  } | sort -u || true
}

# Waits up to $1 tenths of a second until no process of the run is left, sending each $2 (if
# given) as it goes; whether none is left.
run_ended_within() {
  local tenths=0 pids
  while pids=$(run_processes) && [ -n "$pids" ]; do
    [ "$tenths" -ge "$1" ] && return 1
    # shellcheck disable=SC2086
    [ -z "${2:-}" ] || kill "-$2" $pids 2>/dev/null || true
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

end_run() {
  local status=$? pids
  trap - EXIT TERM INT
  # On a TERM or Ctrl-C, whatever runs is ended; at the end of a run, only a Wine server that
  # ends some seconds after the last test, or the guards' last sweeps, should be left.
  if ! run_ended_within 300 ${interrupted:+TERM}; then
    pids=$(run_processes)
    # shellcheck disable=SC2086
    say "ending what the run left running: $(for pid in $pids; do cat "/proc/$pid/comm"; done 2>/dev/null | sort | uniq -c | awk '{ printf "%s%s (%s)", (NR > 1 ? ", " : ""), $2, $1 }')"
    run_ended_within 50 TERM || run_ended_within 20 KILL || say "still running: $(run_processes | paste -sd ' ')"
  fi
  exec 9<&-
  rm -rf "$run_dir"
  exit "$status"
}

# Runs one suite to its end whatever happens in it, and notes how it ended for the summary.
suite_results=()
run_suite() {
  local suite=$1 started=$SECONDS status=0
  rm -f "$log_dir/$suite.xml"
  # Tests of a desktop build that failed would run what an earlier build left.
  if [ "$suite" = default ] && [ "$desktop_build_status" -ne 0 ]; then
    say "suite default: not run, as the desktop build failed (log: build/logs/build.log)"
    suite_results+=("$suite $desktop_build_status 0")
    return
  fi
  say "suite $suite: starting (log: build/logs/$suite.log)"
  interruptible logged "$log_dir/$suite.log" suite_steps "$suite" || status=$?
  suite_results+=("$suite $status $((SECONDS - started))")
}

# One line per suite: tests passed, failed and skipped, time and log; each failure and each
# skip with its reason below it. Fails when any suite or step failed.
summarise_suites() {
  local result suite status seconds any_failed=0
  printf '\n%-9s %7s %7s %8s %7s  %s\n' suite passed failed skipped time log
  for result in "${suite_results[@]}"; do
    read -r suite status seconds <<<"$result"
    python3 tests/scripts/suite_summary.py "$suite" "$status" "$seconds" "$log_dir/$suite.xml" \
      "build/logs/$suite.log" || any_failed=1
  done
  [ "$any_failed" -eq 0 ] || { say "some tests failed: see above"; return 1; }
  say "every suite passed"
}

# Serves DIRECTORY on 127.0.0.1:PORT until Ctrl-C; without a directory, only finds out whether
# the port can be had. A port that cannot is one line and status 1.
serve_site() {
  python3 -c '
import functools, http.server, sys

class Server(http.server.ThreadingHTTPServer):
    allow_reuse_port = False

port = int(sys.argv[1])
directory = sys.argv[2] if len(sys.argv) > 2 else None
try:
    server = Server(("127.0.0.1", port),
                    functools.partial(http.server.SimpleHTTPRequestHandler, directory=directory))
except OSError as error:
    print(f"dev.sh: cannot serve on 127.0.0.1:{port}: {error.strerror} (another port: ./dev.sh web PORT)",
          file=sys.stderr)
    sys.exit(1)
if directory is None:
    sys.exit(0)
print(f"dev.sh: serving {directory} on http://127.0.0.1:{port}/ (Ctrl-C stops it)", file=sys.stderr)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
' "$@"
}

# Whether PORT on 127.0.0.1 can be had, before anything is installed: with perl, which every
# Debian has (perl-base is essential and holds Socket), else python3 where the machine has it;
# with neither, the server itself finds out, once built. The same one line as the server's.
check_port() {
  if command -v perl >/dev/null 2>&1; then
    # In the C locale, as the server's reason is in English whatever the locale (and a locale
    # the system lacks would add perl's warnings).
    LC_ALL=C perl -MSocket -e '
my $port = $ARGV[0];
socket(my $server, PF_INET, SOCK_STREAM, 0) or die "dev.sh: no socket to try the port with: $!\n";
# As the server does, so that a port an earlier run left in TIME_WAIT counts as free.
setsockopt($server, SOL_SOCKET, SO_REUSEADDR, 1) or die "dev.sh: cannot set SO_REUSEADDR: $!\n";
unless (bind($server, pack_sockaddr_in($port, inet_aton("127.0.0.1"))) && listen($server, SOMAXCONN)) {
  print STDERR "dev.sh: cannot serve on 127.0.0.1:$port: $! (another port: ./dev.sh web PORT)\n";
  exit 1;
}
' "$1"
  elif command -v python3 >/dev/null 2>&1; then
    serve_site "$1"
  fi
}

# The commands that install Debian's own packages, which no other system names alike.
needs_debian() {
  command -v dpkg-query >/dev/null 2>&1 && return 0
  say "./dev.sh $command needs Debian or Ubuntu ($1); without dpkg, ./dev.sh demo, trail, build and pictures work where the build's tools and libraries are installed"
  exit 1
}

# A demo in its window; with no display at all, after the program's own line, what to do instead.
run_demo() {
  local program=build/$programs_preset/programs/$1 status=0
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
  fi
  "$program" || status=$?
  if [ "$status" -ne 0 ]; then
    say "with no display (neither DISPLAY nor WAYLAND_DISPLAY is set), write its frames as pictures: build/$programs_preset/tools/zirkulon-capture --frames 0-255 --output shots $1 (see --help), or watch it in a browser: ./dev.sh web"
  fi
  exit "$status"
}

# The packages a command, or one suite of the tests (suite:NAME), installs where they are
# missing, in `needed`. For test, those of every suite, with Node.js and the optional ones,
# which the suites install only where the machine lacks them or the distribution has them.
packages_for() {
  case "$1" in
    demo | trail) needed=("${program_packages[@]}") ;;
    package) needed=("${program_packages[@]}" "${package_packages[@]}") ;;
    # The whole desktop build: the programs with the tests and benchmarks.
    build | pictures) needed=("${program_packages[@]}" "${test_build_packages[@]}") ;;
    web) needed=("${web_packages[@]}") ;;
    windows) needed=(cmake ninja-build "${windows_packages[@]}") ;;
    # Every suite has the whole desktop build; the desktop suites run the Windows programs
    # under Wine too.
    suite:*)
      packages_for build
      case "$1" in
        suite:default | suite:sanitize)
          needed+=("${test_packages[@]}" "${package_packages[@]}" "${capture_test_packages[@]}"
            "${windows_packages[@]}")
          ;;
        suite:web) needed+=("${web_packages[@]}" "${browser_test_packages[@]}") ;;
        suite:windows) needed+=("${windows_packages[@]}" python3) ;;
        *) usage_error "no such command: $1" ;;
      esac
      ;;
    test)
      local all=() suite
      for suite in default web windows; do
        packages_for "suite:$suite"
        all+=("${needed[@]}")
      done
      needed=("${all[@]}" nodejs npm "${optional_test_packages[@]}")
      ;;
    *) usage_error "no such command: $1" ;;
  esac
}

# Installs what the command or suite named needs, where it is missing.
set_up() {
  packages_for "$1"
  install_missing "${needed[@]}"
}

takes_no_arguments() {
  [ $# -eq 0 ] || usage_error "$command takes no arguments"
}

# Each command, with the arguments after its name. The demos build the capture tool too, for
# the pictures a machine without a display can still have.
command_demo() {
  takes_no_arguments "$@"
  set_up demo
  build "$programs_preset" zirkulon zirkulon-capture
  run_demo zirkulon
}

command_trail() {
  takes_no_arguments "$@"
  set_up trail
  build "$programs_preset" zirkulon-trail zirkulon-capture
  run_demo zirkulon-trail
}

command_build() {
  takes_no_arguments "$@"
  set_up build
  build "$preset"
}

command_package() {
  takes_no_arguments "$@"
  needs_debian "the package's checks: lintian, the desktop's validators, manual page linters"
  set_up package
  build "$programs_preset"
  cpack --preset "$programs_preset"
  lintian "build/$programs_preset"/zirkulon_*.deb
}

# The README's pictures: frame 40 of each demo, where the trail shows its shape, and one whole
# loop of the trail: from frame 6 on it repeats every 256 frames.
command_pictures() {
  takes_no_arguments "$@"
  set_up pictures
  build "$preset" zirkulon-capture
  local demo capture=build/$preset/tools/zirkulon-capture
  for demo in zirkulon zirkulon-trail; do
    "$capture" --force --frames 40 --output docs "$demo"
  done
  "$capture" --force --frames 256-511 --animation docs/zirkulon-trail-loop.webp zirkulon-trail
}

# The suites named (all four when none is), each after the desktop build; a desktop build that
# fails shows in the summary, and every suite still runs.
command_test() {
  local suite started status=0
  for suite in "$@"; do
    case "$suite" in
      default | sanitize | web | windows) ;;
      *) usage_error "no such suite: $suite (default, sanitize, web or windows)" ;;
    esac
  done
  needs_debian "Debian's packages of the X servers, Wayland compositors, Wine and browsers the tests run"
  suites=("$@")
  [ ${#suites[@]} -gt 0 ] || suites=(default sanitize web windows)
  for suite in "${suites[@]}"; do
    set_up "suite:$suite"
    case "$suite" in
      default | sanitize)
        command -v apt-cache >/dev/null 2>&1 && install_available "${optional_test_packages[@]}"
        # fusermount, with which a user who is not root mounts the FAT image: Debian 13's
        # fusefat only recommends fuse3 (Debian 12's depends on fuse, which fuse3 would replace).
        if apt-cache show --no-all-versions fusefat 2>/dev/null | grep -q '^Recommends:.*\bfuse3\b'; then
          install_missing fuse3
        fi
        ;;
      web) install_node ;;
    esac
  done
  mkdir -p "$log_dir"
  start_run
  started=$SECONDS
  interruptible logged "$log_dir/build.log" build "$preset" || status=$?
  suite_results+=("build $status $((SECONDS - started))")
  desktop_build_status=$status
  for suite in "${suites[@]}"; do
    run_suite "$suite"
  done
  summarise_suites
}

# The web pages need neither the desktop build nor its packages. The port is checked before
# anything is installed or built.
command_web() {
  [ $# -le 1 ] || usage_error "web takes one port at most"
  local port=${1:-8000}
  if ! [[ $port =~ ^[0-9]{1,5}$ ]] || [ $((10#$port)) -lt 1 ] || [ $((10#$port)) -gt 65535 ]; then
    say "not a port: $port (1 to 65535)"
    exit 1
  fi
  port=$((10#$port))
  check_port "$port" || exit 1
  needs_debian "Debian's emscripten"
  set_up web
  build_web
  serve_site "$port" build/web/site
}

# The Windows zip needs neither the desktop build nor its packages.
command_windows() {
  takes_no_arguments "$@"
  needs_debian "Debian's mingw-w64 and Wine, which makes the programs' icons"
  set_up windows
  cmake --preset windows
  cmake --build --preset windows
  cpack --preset windows
  say "the Windows zip: $(ls build/windows/package/zirkulon-*-win64.zip)"
}

# A list for an administrator or a packager: each package once, in the order first named.
command_packages() {
  [ $# -eq 1 ] || usage_error "packages takes one command: packages build, packages test, ..."
  packages_for "$1"
  printf '%s\n' "${needed[@]}" | awk '!seen[$0]++' | paste -sd ' '
}

command=${1:-}
case "$command" in
  help | -h | --help) usage ;;
  "") usage_error "no command given" ;;
  demo | trail | test | build | package | pictures | web | windows | packages)
    shift
    "command_$command" "$@"
    ;;
  *) usage_error "no such command: $command" ;;
esac
