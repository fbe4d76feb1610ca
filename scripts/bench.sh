#!/usr/bin/env bash
# Builds the benchmarks (Release), runs them, and prints every figure as a ratio against its baseline,
# both measured in the same run, or as a count against its goal. Exits 1 when a goal is missed.
#
# Usage: scripts/bench.sh [--build DIR] [--no-build] [--repetitions N] [--markdown] [--json DIR]
#   --build DIR       build tree (default: build-bench beside the sources)
#   --no-build        run what is built
#   --repetitions N   repetitions of each timed benchmark, interleaved at random; a ratio compares the
#                     fastest repetition of each side, the one least disturbed by the rest of the machine
#                     (default 5)
#   --markdown        print the table as Markdown (for docs/performance.md)
#   --json DIR        keep each program's JSON output in DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
do_build=1
repetitions=5
markdown=0
json_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --repetitions) repetitions=$2; shift 2 ;;
    --markdown) markdown=1; shift ;;
    --json) json_dir=$2; shift 2 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ "$do_build" = 1 ]; then
  if [ -x "$root/scripts/bootstrap.sh" ] && ! dpkg -s libbenchmark-dev >/dev/null 2>&1; then
    "$root/scripts/bootstrap.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_BENCH=ON >&2
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target vantrel_bench >&2
fi

out=${json_dir:-$(mktemp -d)}
mkdir -p "$out"
[ -n "$json_dir" ] || trap 'rm -rf "$out"' EXIT

run() {  # program, repetitions
  local program=$1 reps=$2
  echo "bench.sh: running $program" >&2
  local interleave=()
  [ "$reps" -gt 1 ] && interleave=(--benchmark_enable_random_interleaving=true)
  "$build/bench/$program" --benchmark_format=json --benchmark_out="$out/$program.json" \
    --benchmark_out_format=json --benchmark_repetitions="$reps" "${interleave[@]}" >/dev/null
}
run load_bench "$repetitions"
run pass_bench "$repetitions"
run wakeup_bench 1
run reload_bench 1
run file_check_bench 1
run registry_bench "$repetitions"
run memory_bench 1

python3 - "$out" "$markdown" <<'EOF'
import json, os, statistics, sys

out, markdown = sys.argv[1], sys.argv[2] == "1"
runs = {}
for name in os.listdir(out):
    with open(os.path.join(out, name)) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            runs.setdefault(b["run_name"], []).append(b)

def name(prefix):
    for key in runs:
        if key.split("/iterations")[0].split("/real_time")[0].split("/manual_time")[0] == prefix:
            return key
    raise SystemExit("bench.sh: no result for " + prefix)

def time_ns(prefix):  # real time per iteration of the fastest repetition, ns
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    return min(b["real_time"] * scale[b["time_unit"]] for b in runs[name(prefix)])

def counter(prefix, key):
    return statistics.median(b[key] for b in runs[name(prefix)])

def fmt_time(ns):
    for unit, s in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= s:
            return "%.3g %s" % (ns / s, unit)
    return "%.3g ns" % ns

rows = []  # figure, measured, baseline, value, goal, ok

def ratio(figure, engine, base, goal, per=1):
    e, b = time_ns(engine) / per, time_ns(base) / per
    rows.append((figure, fmt_time(e), fmt_time(b), "%.2f×" % (e / b), "≤ %g×" % goal, e / b <= goal))

ratio("loading 10,000 items end to end, vs expat parsing the same bytes", "load/engine_start", "load/expat_parse", 3)
checks = counter("pass/engine_trace_off", "checks")
ratio("periodic pass, 10,000 target-registry checks, tracing off, per check, vs a bare loop",
      "pass/engine_trace_off", "pass/bare_loop", 1.5, per=checks)
below, level3 = time_ns("pass/engine_trace_below") / checks, time_ns("pass/engine_trace_level3") / checks
rows.append(("the same pass: tracing at level 3 (discarding sink) over tracing below the level, per check",
             fmt_time(level3), fmt_time(below), "%.2f×" % (level3 / below), "≥ 5×", level3 / below >= 5))
w = counter("wakeups/idle_engine", "wakeups_per_due_pass")
rows.append(("idle engine, 100 items at 1 s over 10 s: worker wake-ups per due pass",
             "%g wake-ups" % counter("wakeups/idle_engine", "wakeups"),
             "%g passes" % counter("wakeups/idle_engine", "due_passes"), "%g" % w, "exactly 1", w == 1))
for save in ("save_in_place", "save_by_rename"):
    m = counter("reload/" + save, "median_ms")
    missed = counter("reload/" + save, "missed")
    rows.append(("saving the configuration (100 items, %s) until the new one is active: median"
                 % save.replace("save_", "").replace("_", " "),
                 "%.1f ms" % m, "max %.1f ms" % counter("reload/" + save, "max_ms"), "%.1f ms" % m, "≤ 50 ms",
                 0 <= m <= 50 and missed == 0))
for check in ("calibration", "sample_tune"):
    r = counter("file_check/%s_unchanged" % check, "reads_per_evaluation")
    opens = counter("file_check/%s_unchanged" % check, "process_opens_per_evaluation")
    rows.append(("%s file check, file unchanged: engine file opens per evaluation" % check.replace("_", " "),
                 "%g" % r, "process-wide: %g (host's acceptance query)" % opens, "%g" % r, "0", r == 0))
ratio("registry check read from the hive file, per read, vs a bare SQLite query",
      "registry/check_file_hive", "registry/bare_sqlite_file", 2)
ratio("registry check read from the in-memory hive, per read, vs a bare SQLite query",
      "registry/check_memory_hive", "registry/bare_sqlite_memory", 2)
heap = counter("memory/loaded_items", "heap_bytes_per_item")
rows.append(("memory per loaded item, 10,000 items (whole heap)", "%.0f B" % heap,
             "C++ objects: %.0f B" % counter("memory/loaded_items", "object_bytes_per_item"),
             "%.2f KiB" % (heap / 1024), "≤ 2 KiB", heap <= 2048))

if markdown:
    print("| figure | measured | baseline / detail | value | goal | met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| %s | %s | %s | %s | %s | %s |" % (r[0], r[1], r[2], r[3], r[4], "yes" if r[5] else "**no**"))
else:
    width = max(len(r[0]) for r in rows)
    print("%-*s  %-9s  %-10s  %-6s  %s" % (width, "figure", "value", "goal", "", "measured / baseline"))
    for r in rows:
        print("%-*s  %-9s  %-10s  %-6s  %s / %s" % (width, r[0], r[3], r[4], "ok" if r[5] else "MISSED",
                                                  r[1], r[2]))
missed = [r[0] for r in rows if not r[5]]
if missed:
    print("\nbench.sh: %d goal(s) missed" % len(missed), file=sys.stderr)
    sys.exit(1)
EOF
