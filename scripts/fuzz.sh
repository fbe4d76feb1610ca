#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, ASan+UBSan) in build-fuzz/ and runs each for a given time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET (60)] [TARGET...]
#   targets: config_load_fuzzer, reg_import_fuzzer (default: both)
# Each target's corpus is build-fuzz/corpus/TARGET, seeded from fuzz/seeds/ and the committed example
# setup and kept between runs; findings (crash-*, leak-*, timeout-*) go to build-fuzz/findings/TARGET and
# make the script fail. For a long run: scripts/fuzz.sh 14400 (four hours a target), or run one binary
# with libFuzzer's own options, see docs/fuzzing.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build_jobs.sh"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config_load_fuzzer reg_import_fuzzer)
build=$root/build-fuzz

# bootstrap installs what is missing, clang-14 and its fuzzer and sanitizer runtimes among it, and
# configures build-fuzz/.
VANTREL_EXTRA_PACKAGES="clang-14 libclang-rt-14-dev" CC=clang-14 CXX=clang++-14 "$root/scripts/bootstrap.sh" --target "${targets[0]}" "$build" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON -DVANTREL_SANITIZE=address -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
cmake --build "$build" -j"$(vantrel_build_jobs)" --target "${targets[@]}"

# Seeds: the committed example setup (never the working copy someone may be editing) and fuzz/seeds/.
cmake -DSOURCE_DIR="$root" -DDEST="$build/seed-examples" -P "$root/cmake/committed_examples.cmake"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings"
  case $t in
    config_load_fuzzer)
      cp -n "$root"/fuzz/seeds/config/* "$build/seed-examples/configuration.xml" "$corpus"/ 2>/dev/null || true
      dict=(-dict="$root/fuzz/config.dict") ;;
    reg_import_fuzzer)
      cp -n "$root"/fuzz/seeds/reg/* "$build/seed-examples/registry.reg" "$root/platform/testdata/regedit_export.reg" \
        "$corpus"/ 2>/dev/null || true
      dict=() ;;
    *) echo "fuzz: unknown target $t" >&2; exit 2 ;;
  esac
  echo "fuzz: $t for ${seconds}s" >&2
  before=$(ls "$findings" | wc -l)
  rc=0
  "$build/fuzz/$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$t.log" || rc=$?
  if [ $rc -ne 0 ]; then
    tail -n 60 "$build/$t.log" >&2
    if [ "$(ls "$findings" | wc -l)" -gt "$before" ]; then
      echo "fuzz: $t found a fault; the input is in $findings/" >&2
    else
      echo "fuzz: $t ended with status $rc and wrote no input (stopped from outside?)" >&2
    fi
    status=1
  else
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done" "$build/$t.log" >&2 || true
  fi
done
exit $status
