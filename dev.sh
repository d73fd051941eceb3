#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for Zirkulon (only what is missing), builds it, and runs a
# demo or the whole test suite. Usage: ./dev.sh demo | trail | test | build | pictures
set -euo pipefail
cd "$(dirname "$0")"

build_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libgtest-dev libbenchmark-dev libpng-dev)
test_packages=(xvfb openbox valgrind)

say() { printf 'dev.sh: %s\n' "$*" >&2; }

install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    say "this is not a Debian or Ubuntu system; install these with your package manager: ${missing[*]}"
    exit 1
  fi
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  say "installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# CI builds with warnings as errors; everyone else gets the same build without that.
preset=default
[ -n "${CI:-}" ] && preset=ci

build() {
  cmake --preset "$preset"
  cmake --build --preset "$preset"
}

case "${1:-}" in
  demo)
    install_missing "${build_packages[@]}"
    build
    exec "build/$preset/programs/zirkulon"
    ;;
  trail)
    install_missing "${build_packages[@]}"
    build
    exec "build/$preset/programs/zirkulon-trail"
    ;;
  build)
    install_missing "${build_packages[@]}"
    build
    ;;
  pictures)
    # The README's pictures: frame 40 of each demo, where the trail shows its shape.
    install_missing "${build_packages[@]}"
    build
    for demo in zirkulon zirkulon-trail; do
      "build/$preset/tools/zirkulon-capture" --force --frames 40 --output docs "$demo"
    done
    ;;
  test)
    # The whole suite twice: as built for users (with the X server, allocation and memcheck
    # tests), and again under AddressSanitizer and UndefinedBehaviorSanitizer.
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    build
    ctest --preset "$preset"
    cmake --preset sanitize
    cmake --build --preset sanitize
    ctest --preset sanitize
    ;;
  *)
    say "usage: ./dev.sh demo | trail | test | build | pictures"
    exit 2
    ;;
esac
