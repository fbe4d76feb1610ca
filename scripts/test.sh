#!/usr/bin/env bash
# Builds and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize address|thread | --windows]
# --windows: the Windows cross build (build-windows/: vantrel.dll, vantrel.exe, the test programs), its
# suite run under Wine in a Wine prefix of its own inside that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
args=()
if [ "${1:-}" = "--windows" ]; then
  build=$root/build-windows
  "$root/scripts/bootstrap.sh" --windows "$build"
  export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
  # Wine's programs run unrandomized, as the tests' emulator runs them (CMakeLists.txt says why).
  norandom=(setarch -R)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "test.sh: making the Wine prefix $WINEPREFIX" >&2
    "${norandom[@]}" wineboot --init >/dev/null 2>&1 || true
    # The server wineboot started stays a few seconds after it; it must be gone for the persistent one.
    wineserver --wait >/dev/null 2>&1 || true
  fi
  # One Wine server for the whole run (each test is a program of its own), ended with the run; it is
  # this prefix's server only.
  "${norandom[@]}" wineserver --persistent >/dev/null 2>&1 </dev/null || true  # already running for this prefix
  trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
  # Wine's own services start with the first program: once, here, rather than in a crowd of test programs.
  "${norandom[@]}" wine cmd /c exit >/dev/null 2>&1 || true
  ctest --test-dir "$build" --output-on-failure -j"${VANTREL_WINDOWS_JOBS:-8}"
  exit
fi
if [ "${1:-}" = "--sanitize" ]; then
  build=$root/build-${2}
  args+=(-DVANTREL_SANITIZE="$2" -DCMAKE_BUILD_TYPE=Debug -DVANTREL_BUILD_BENCH=OFF)
fi
"$root/scripts/bootstrap.sh" "$build" "${args[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
