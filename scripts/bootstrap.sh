#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures and builds.
# Usage: scripts/bootstrap.sh [--target TARGET] [--windows] [BUILD_DIR] [extra cmake arguments...]
# --windows: the cross build for 64-bit Windows (mingw-w64, tested under Wine); its libraries are built
# first into BUILD_DIR/deps (scripts/windows-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build_jobs.sh"
target=()
windows=""
while [ $# -gt 0 ]; do
  case "$1" in
    --target) target=(--target "$2"); shift 2 ;;
    --windows) windows=1; shift ;;
    *) break ;;
  esac
done
build=${1:-$root/build}
shift || true

packages=(g++ cmake make libboost-dev libboost-date-time-dev libexpat1-dev libsqlite3-dev
          googletest libgtest-dev libgmock-dev pkg-config
          libcli11-dev nlohmann-json3-dev help2man libyaml-cpp-dev
          libcpp-httplib-dev prometheus python3-prometheus-client)
# A script that needs more (scripts/fuzz.sh: clang) names them here.
read -r -a extra <<< "${VANTREL_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")
# The cross compiler (POSIX threads), Wine to run the programs, and what makes the libraries from
# Debian's source packages (dpkg-source, tclsh for SQLite's single-file source).
[ -n "$windows" ] && packages+=(g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev tcl)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
fi

if [ -n "$windows" ]; then
  # Absolute: the toolchain's search root is the deps prefix, and CMake finds nothing below a relative
  # one (a package's version file is "unknown" there).
  mkdir -p "$build" && build=$(cd "$build" && pwd)
  "$root/scripts/windows-deps.sh" "$build/deps"
  set -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DVANTREL_WINDOWS_DEPS="$build/deps/prefix" \
         -DVANTREL_BUILD_BENCH=OFF "$@"
fi
cmake -S "$root" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(vantrel_build_jobs)" "${target[@]}"
