#!/usr/bin/env bash
# Builds and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize address|thread]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
args=()
if [ "${1:-}" = "--sanitize" ]; then
  build=$root/build-${2}
  args+=(-DVANTREL_SANITIZE="$2" -DCMAKE_BUILD_TYPE=Debug -DVANTREL_BUILD_BENCH=OFF)
fi
"$root/scripts/bootstrap.sh" "$build" "${args[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
