#!/usr/bin/env bash
# Builds the benchmarks (Release), runs them, and prints one table: figure, size, median, spread, goal,
# met or not. Exits 1 when a goal is missed, 2 when a program fails (and no table is printed).
#
# Every timed figure is a ratio of the engine against its floor (the least work any implementation must
# do for the same result), both measured in the same run and interleaved: in rounds of random order
# within a program, or by processes run by turns. The table shows the median over the rounds and their
# spread (lowest–highest). A figure whose floor is a true floor cannot honestly come out below 1 (at the
# table's two decimals): such a result is noise, so the figure is measured anew (three times at most) and,
# if it stays below 1, shown as "noise" without a number and counted as missed. Every goal is an upper
# bound, so measuring again after a result below 1 can only make a figure harder to meet. Counts
# (wake-ups, file opens, bytes) do not depend on timing.
#
# Usage: scripts/bench.sh [--build DIR] [--no-build] [--rounds N] [--markdown] [--keep DIR]
#   --build DIR   build tree (default: build-bench beside the sources)
#   --no-build    run what is built
#   --rounds N    rounds (and processes) per figure (default 7)
#   --markdown    print the table as Markdown (for docs/performance.md)
#   --keep DIR    keep every program's sample lines in DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
do_build=1
rounds=7
markdown=0
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --markdown) markdown=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# What a run needs beside the build, also for a run of what is built: xmllint, the measure of the
# `vantrel check` figure, and Python, which runs the programs and judges them.
missing=()
for p in libxml2-utils python3; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
fi
if [ "$do_build" = 1 ]; then
  "$root/scripts/bootstrap.sh" --target vantrel_bench "$build" -DCMAKE_BUILD_TYPE=Release \
    -DVANTREL_BUILD_BENCH=ON -DVANTREL_BENCH_NOTRACE=ON -DVANTREL_BUILD_TESTS=OFF >&2
  cmake --build "$build" -j4 --target vantrel_cli >&2
fi

exec python3 - "$root" "$build" "$rounds" "$markdown" "$keep" <<'EOF'
import json, os, random, shutil, statistics, subprocess, sys, tempfile, time

root, build, rounds, markdown, keep = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5]

def failed(kind, value, tb):
    # Whatever failed, the run measured nothing: exit 2, which is no missed goal.
    sys.__excepthook__(kind, value, tb)
    sys.stderr.flush()
    os._exit(2)
sys.excepthook = failed
bench = os.path.join(build, "bench")
vantrel = os.path.join(build, "cli", "vantrel")
scratch = tempfile.mkdtemp(prefix="vantrel-bench-")
if keep:
    os.makedirs(keep, exist_ok=True)
log = open(os.path.join(keep, "samples.jsonl"), "w") if keep else None

def run(program, *args, cpu=None):
    """The sample lines of one run of a benchmark program, on one CPU if `cpu` is given."""
    cmd = [os.path.join(bench, program), "--rounds", str(rounds)] + [str(a) for a in args]
    print("bench.sh: " + " ".join(os.path.basename(c) if i == 0 else c for i, c in enumerate(cmd)) +
          ("" if cpu is None else " (on CPU %d)" % cpu), file=sys.stderr)
    pin = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
    done = subprocess.run(cmd, stdout=subprocess.PIPE, text=True, preexec_fn=pin)
    if done.returncode != 0:
        # A program that fails measured nothing: that is no missed goal, and no table is printed.
        print("bench.sh: %s failed (exit %d)" % (program, done.returncode), file=sys.stderr)
        sys.exit(2)
    out = done.stdout
    lines = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
    if log:
        for l in lines:
            log.write(json.dumps(dict(l, program=program)) + "\n")
    return lines

def pick(lines, figure, size=None):
    return [l for l in lines if l["figure"] == figure and (size is None or l["size"] == size)]

rows = []  # figure, size, median, spread, goal, met

def fmt_ratio(x): return "%.2f×" % x
def fmt_ns(ns):
    for unit, s in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= s:
            return "%.3g %s" % (ns / s, unit)
    return "%.3g ns" % ns

def judge(figure, size, values, goal, fmt, true_floor=False, again=None, shown=""):
    """Adds a row for `values` (ratios or values, one per round), goal an upper bound. `again` measures
    the values anew when a ratio against a true floor comes out below 1."""
    def below_floor(med):
        # Below 1 as the table shows it: 0.996 is 1.00, which no run can tell from its floor.
        return true_floor and round(med, 2) < 1
    med = statistics.median(values)
    tries = 0
    while below_floor(med) and again and tries < 3:
        print("bench.sh: %s at %s came out at %.3f, below its floor: noise, measuring again" % (figure, size, med),
              file=sys.stderr)
        values = again()
        med = statistics.median(values)
        tries += 1
    noise = below_floor(med)
    goal_text = "≤ " + fmt(goal)
    if noise:
        # Not a result: the table says only that the figure could not be measured (standard error has
        # the values).
        print("bench.sh: %s at %s stayed below its floor (%.3f) after %d measurements" % (figure, size, med, tries + 1),
              file=sys.stderr)
        rows.append((figure, size, "noise", "below its floor in %d measurements" % (tries + 1), goal_text, False))
        return
    spread = "%s–%s" % (fmt(min(values)), fmt(max(values)))
    rows.append((figure, size, fmt(med), spread + shown, goal_text, med <= goal))

def ratios(lines):
    return [l["engine_ns"] / l["floor_ns"] for l in lines]

# --- loading, as `vantrel run` loads (hive file), first load of a process and later ones
for size in (1000, 10000):
    def first():
        return ratios([l for _ in range(rounds) for l in pick(run("load_bench", "--size", size, "--only", "load_first"), "load_first")])
    def later():
        return ratios(pick(run("load_bench", "--size", size, "--only", "load"), "load"))
    judge("load, first in a process ÷ expat parse", size, first(), 2, fmt_ratio, True, first)
    judge("load, later ÷ expat parse", size, later(), 2, fmt_ratio, True, later)

# --- periodic passes: the engine, and the engine built without trace calls, by turns
pass_lines = {"pass_bench": [], "pass_bench_notrace": []}
per_process = {"pass_bench": [], "pass_bench_notrace": []}
# The CPUs of this machine differ in how fast memory answers (a virtual machine's CPUs share their host
# with others), and a process that moves between them measures the CPUs as much as itself. So the two
# processes of a pair run on one CPU, drawn at random for each pair.
cpus = sorted(os.sched_getaffinity(0))
def pair_by_turns(*args):
    cpu = random.choice(cpus)
    return [(program, run(program, *args, cpu=cpu)) for program in random.sample(["pass_bench", "pass_bench_notrace"], 2)]
for i in range(rounds):
    for program, lines in pair_by_turns():
        pass_lines[program] += lines
        per_process[program].append(lines)
sizes = sorted({l["size"] for l in pass_lines["pass_bench"]})
for size in sizes:
    def again_pass(size=size):
        return ratios(pick(run("pass_bench", "--size", size, "--only", "pass", cpu=random.choice(cpus)), "pass"))
    judge("periodic pass, per check ÷ bare lookup and test", size, ratios(pick(pass_lines["pass_bench"], "pass", size)),
          1.3, fmt_ratio, True, again_pass)
for size in sizes:
    judge("periodic pass with no item due (fixed cost)", size,
          [l["value_ns"] for l in pick(pass_lines["pass_bench"], "pass_idle", size)], 2000, fmt_ns)
for size in sizes:
    # Each process's pass per check over its own floor (the same bare loop in both builds), so that what
    # differs between processes cancels; then the traced build's over the untraced build's, by turns.
    def trace_ratios(processes, size=size):
        traced = [statistics.median(ratios(pick(p, "pass", size))) for p in processes["pass_bench"]]
        plain = [statistics.median(ratios(pick(p, "pass", size))) for p in processes["pass_bench_notrace"]]
        return [t / p for t, p in zip(traced, plain)]
    def again_trace(size=size):
        # Measured anew, as many pairs of processes by turns as the first time, at this size only.
        processes = {"pass_bench": [], "pass_bench_notrace": []}
        for _ in range(rounds):
            for program, lines in pair_by_turns("--size", size, "--only", "pass"):
                processes[program].append(lines)
        return trace_ratios(processes)
    judge("pass, tracing below its level ÷ built without trace calls", size, trace_ratios(per_process), 1.05,
          fmt_ratio, True, again_trace)

# --- wake-ups and file opens (counts)
w = run("wakeup_bench")[0]
rows.append(("idle engine (simulated clock): worker wake-ups per due pass", w["size"],
             "%g" % w["wakeups_per_due_pass"], "%g wake-ups / %g passes" % (w["wakeups"], w["due_passes"]),
             "= 1", w["wakeups_per_due_pass"] == 1))
for l in run("file_check_bench"):
    # No file opened: neither through the engine's Env nor by anything else in the process.
    rows.append(("%s, file unchanged: engine file opens per evaluation" % l["figure"].replace("file_check_", "").replace("_", " "),
                 1, "%g" % l["reads_per_evaluation"],
                 "process-wide %g" % l["process_opens_per_evaluation"], "= 0",
                 l["reads_per_evaluation"] == 0 and l["process_opens_per_evaluation"] == 0))

def idle_process_wakeups(seconds=8):
    """Context switches of every thread of `vantrel run` on a copy of the committed example setup, idle
    (after start-up), per second."""
    d = tempfile.mkdtemp(dir=scratch)
    subprocess.run("git -C '%s' archive HEAD examples | tar -x -C '%s'" % (root, d), shell=True, check=True)
    # Standard input open and silent, as a terminal nobody types in: its reader waits in its read.
    p = subprocess.Popen([vantrel, "run", os.path.join(d, "examples"), "--duration", str(seconds + 6)],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def snapshot():
        out = {}
        for t in os.listdir("/proc/%d/task" % p.pid):
            try:
                with open("/proc/%d/task/%s/status" % (p.pid, t)) as f:
                    out[t] = sum(int(x.split()[1]) for x in f if "ctxt_switches" in x)
            except OSError:
                pass
        return out
    time.sleep(4)
    a = snapshot()
    time.sleep(seconds)
    b = snapshot()
    p.wait()
    p.stdin.close()
    per_thread = sorted(((b[t] - a.get(t, 0)) / seconds for t in b), reverse=True)
    return sum(per_thread), per_thread

total, per_thread = idle_process_wakeups()
rows.append(("`vantrel run` on the example setup, idle: wake-ups per second, all threads", "example",
             "%.1f" % total, "by thread: " + ", ".join("%.1f" % x for x in per_thread), "shown", True))

# --- reload after a save by rename
reload_lines = run("reload_bench")
for size in sorted({l["size"] for l in reload_lines}):
    judge("save by rename → new configuration active (ms)", size,
          [l["value_ns"] / 1e6 for l in pick(reload_lines, "reload", size)], 50, lambda x: "%.1f" % x)

# --- `vantrel check` against xmllint --noout, the same file, processes by turns
config = os.path.join(scratch, "check.xml")
subprocess.run([os.path.join(bench, "load_bench"), "--size", "10000", "--write-config", config], check=True)
def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
def check_ratios():
    out = []
    wall([vantrel, "check", config]); wall(["xmllint", "--noout", config])  # warm the page cache
    for _ in range(rounds):
        if random.random() < 0.5:
            e = wall([vantrel, "check", config]); x = wall(["xmllint", "--noout", config])
        else:
            x = wall(["xmllint", "--noout", config]); e = wall([vantrel, "check", config])
        out.append((e, x))
    return out
pairs = check_ratios()
judge("`vantrel check` ÷ `xmllint --noout`, wall time", 10000, [e / x for e, x in pairs], 1.2, fmt_ratio,
      shown=" (%.0f ms / %.0f ms)" % (statistics.median(e for e, _ in pairs) * 1e3,
                                     statistics.median(x for _, x in pairs) * 1e3))

# --- registry reads
registry_lines = run("registry_bench")
for figure, label in (("registry_file", "hive file"), ("registry_memory", "in-memory hive")):
    def again_registry(figure=figure):
        return ratios(pick(run("registry_bench", "--only", figure), figure))
    judge("registry value read ÷ prepared SQLite statement, " + label, 1, ratios(pick(registry_lines, figure)), 1.5,
          fmt_ratio, True, again_registry)

# --- memory
memory_lines = run("memory_bench", "--rounds", 1)
for l in pick(memory_lines, "memory_item"):
    rows.append(("memory of the loaded configuration per item (every heap block)", l["size"],
                 "%.0f B" % l["bytes_per_item"], "", "≤ 2048 B", l["bytes_per_item"] <= 2048))
for l in pick(memory_lines, "xml_tree"):
    rows.append(("XML tree, bytes held per byte of file", l["size"], "%.2f" % l["bytes_per_byte"], "", "≤ 3",
                 l["bytes_per_byte"] <= 3))

# --- .reg export against import
reg_lines = run("regfile_bench")
judge(".reg export ÷ .reg import of the same values", 100000, ratios(pick(reg_lines, "reg_export")), 1, fmt_ratio)

shutil.rmtree(scratch, ignore_errors=True)
head = ("figure", "size", "median", "spread", "goal", "met")
cells = [(r[0], str(r[1]), r[2], r[3], r[4], "yes" if r[5] else "NO") for r in rows]
if markdown:
    print("| " + " | ".join(head) + " |")
    print("|---|---|---|---|---|---|")
    for c in cells:
        print("| " + " | ".join(c[:5]) + " | " + ("yes" if c[5] == "yes" else "**no**") + " |")
else:
    widths = [max(len(x[i]) for x in cells + [head]) for i in range(6)]
    for c in [head] + cells:
        print("  ".join(x.ljust(widths[i]) for i, x in enumerate(c)).rstrip())
missed = [c for c in cells if c[5] != "yes"]
if missed:
    print("\nbench.sh: %d goal(s) missed" % len(missed), file=sys.stderr)
    sys.exit(1)
EOF
