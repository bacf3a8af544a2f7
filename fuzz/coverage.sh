#!/usr/bin/env bash
# What the fuzzers reach in core/: builds them once more with clang's
# source-based coverage (under BUILD_DIR/fuzz/coverage), runs each for SECONDS
# from the committed seeds into a corpus of its own, and prints llvm-cov's
# report for core/, what in core/ no fuzzer reached, and how often each
# fuzzer took each path of the kernel cache, each way a run ends and each
# path of the options. With SECONDS 0 each fuzzer only
# runs the committed seeds, once.
#
#   fuzz/coverage.sh BUILD_DIR SECONDS [PLUGIN ...]   (default: all four)
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS [PLUGIN ...]" >&2
  exit 2
fi
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
seconds=$2
shift 2
plugins=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ ${#plugins[@]} -gt 0 ]] || mapfile -t plugins < <(grep -E '^[a-z_]+$' "$here/../plugins.txt")
root=$(cd "$here/.." && pwd)
out="$build_dir/fuzz/coverage"

tool() {
  local name
  for name in "$1" "$1-14" "$1-15" "$1-16"; do
    if command -v "$name" >/dev/null; then
      echo "$name"
      return
    fi
  done
  echo "$1 not found" >&2
  exit 1
}
clangxx=$(tool clang++)
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

cmake -S "$here" -B "$out/build" -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$out/build" -j 4 --target "${plugins[@]/%/_fuzzer}" >/dev/null

rm -rf "$out/profiles"
mkdir -p "$out/profiles"
for plugin in "${plugins[@]}"; do
  mkdir -p "$out/work/$plugin"
  if [[ $seconds -gt 0 ]]; then
    how=(-max_total_time="$seconds" "$out/work/$plugin")
  else
    how=(-runs=0)
  fi
  LLVM_PROFILE_FILE="$out/profiles/$plugin.profraw" \
    "$out/build/${plugin}_fuzzer" "${how[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$out/work/$plugin/" "$here/corpus/$plugin" >"$out/work/$plugin.log" 2>&1 ||
    { echo "$plugin: the run failed, see $out/work/$plugin.log" >&2; exit 1; }
done

# Each fuzzer has its own instantiations of the templates (and its own
# harness), so the profiles are not merged; the summary per plug-in comes from
# llvm-cov, and what no fuzzer reached is worked out over all of them.
reports=()
for plugin in "${plugins[@]}"; do
  binary="$out/build/${plugin}_fuzzer"
  "$profdata" merge -sparse "$out/profiles/$plugin.profraw" -o "$out/profiles/$plugin.profdata"
  echo "=== $plugin"
  "$cov" report -instr-profile="$out/profiles/$plugin.profdata" "$binary" "$root"/core/*/*.hpp
  "$cov" export -format=text -instr-profile="$out/profiles/$plugin.profdata" "$binary" \
    >"$out/profiles/$plugin.json"
  "$cov" export -format=lcov -instr-profile="$out/profiles/$plugin.profdata" "$binary" \
    >"$out/profiles/$plugin.lcov"
  reports+=("$out/profiles/$plugin")
done
echo
python3 - "$root/core/" "${reports[@]}" <<'PYTHON'
import json, subprocess, sys
core, reports = sys.argv[1], sys.argv[2:]
# Functions (each instantiation on its own) in core/: entered by any fuzzer?
entered = {}
for report in reports:
    for f in json.load(open(report + ".json"))["data"][0]["functions"]:
        if f["filenames"][0].startswith(core):
            entered[f["name"]] = entered.get(f["name"], False) or f["count"] > 0
never = sorted(name for name, hit in entered.items() if not hit)
names = subprocess.run(["c++filt"], input="\n".join(never), capture_output=True, text=True).stdout
print("Functions of core/ (each instantiation on its own) that no fuzzer entered:")
for name in names.splitlines():
    print("  " + name)
# Lines of core/, their counts summed over the fuzzers. A function a fuzzer
# never uses still maps every line, its comments included, with count 0;
# comments and blank lines are left out.
counts = {}
counts_of = {}  # per report
for report in reports:
    source = None
    mine = counts_of.setdefault(report, {})
    for line in open(report + ".lcov"):
        if line.startswith("SF:"):
            source = line[3:].strip()
        elif line.startswith("DA:") and source.startswith(core):
            number, count = line[3:].split(",")[:2]
            key = (source, int(number))
            counts[key] = counts.get(key, 0) + int(count)
            mine[key] = mine.get(key, 0) + int(count)
print("Lines of core/ that no fuzzer reached:")
for source in sorted({s for s, _ in counts}):
    text = open(source).read().split("\n")
    for (s, number) in sorted(k for k in counts if k[0] == source and counts[k] == 0):
        code = text[number - 1].strip()
        if code and not code.startswith("//"):
            print("  %s:%d: %s" % (source[len(core):], number, code))
# The kernel cache's paths, each found by the first line that contains its
# text (and the lines after it): how many times each fuzzer that runs the
# cache ran that line. A path shown as 0 everywhere was never taken. The
# entry-by-entry column branch is left out: both plug-ins' accessors evaluate
# columns, so it is compiled out of them, and its lines only echo the count
# of the branch around it.
cache = core + "cache/cached_kernel.hpp"
paths = [
    ("cache allocated, the run goes cached", "return run(CachedKernel<Kernel>(Q, cache));", 0),
    ("nothing fits, the run goes uncached", "fragments == 0 && columns == 0)) {", 1),
    ("run without a cache (no budget, or nothing fits)", "return run(Q);", 0),
    ("diagonal filled", "c.diagonal_filled_ = true;", 0),
    ("curvature uncached (no diagonal or no fragments)", "uncached_curvature(count, t, i", 0),
    ("row fragment filled", "c.own_fragment(slot, i);", 0),
    ("row fragment evicted", "row_slot_[row_owner_[slot]] = -1;", 0),
    ("row fragment kept and used again", "c.row_order_.use(slot);", 0),
    ("pair from two groups (the engine asks for none)", "q_it[e] = inner_(ie, te);", 0),
    ("update uncached (no columns)", "uncached_update(n_vars, i, j, d, gradient);", 0),
    ("column evicted", "column_slot_[column_owner_[slot]] = -1;", 0),
    ("update from two kept columns", "if (known_i && known_j) {", 1),
    ("one column missing", "inner_.column_entries(n_vars,", 0),
    ("both columns missing", "inner_.update_gradient_keeping_columns(n_vars,", 0),
    ("entry from the diagonal", "value = c.diagonal_[a];", 0),
    ("entry from a row fragment", "value = c.fragment_values(slot)[c.grouping_->rank()[b]];", 0),
    ("entry from a column", "value = c.column_values_[", 0),
]
def table(title, source, paths):
    """How many times each fuzzer that runs `source` ran each path's line."""
    text = open(source).read().split("\n")
    runs = [r for r in reports if any(n > 0 for (s, _), n in counts_of[r].items() if s == source)]
    names = [r.rsplit("/", 1)[1] for r in runs]
    if title:
        print(title)
    if not runs:
        print("  (none of these fuzzers ran it)")
        return
    print("  %-66s %s" % ("", "  ".join("%18s" % n for n in names)))
    for label, anchor, offset in paths:
        found = [k for k, line in enumerate(text, 1) if anchor in line]
        if not found:
            print("  %-66s (its line is gone: update coverage.sh)" % label)
            continue
        number = found[0] + offset
        where = "%s (l. %d)" % (label, number)
        print("  %-66s %s" % (where, "  ".join(
            "%18d" % counts_of[r].get((source, number), 0) for r in runs)))
table("Paths of cache/cached_kernel.hpp, times each fuzzer ran them:", cache, paths)
# How the optimizers' runs ended, and the paths of 'PrintEvery' and
# 'TimeLimit', in the same way.
engine, api = core + "engine/grouped_smo.hpp", core + "api/"
table("How runs ended (engine/grouped_smo.hpp), times each fuzzer got there:", engine, [
    ("no pair", "outcome.stop = StopReason::no_pair;", 0),
    ("tolerance", "outcome.stop = StopReason::tolerance;", 0),
    ("stalled", "outcome.stop = StopReason::stalled;", 0),
    ("cycled", "outcome.stop = StopReason::cycled;", 0),
    ("cycled, ending in the state before (odd iterations left)",
     "cycle_.restore_previous(alpha, gradient);", 0),
    ("interrupted, or stopped by the time limit", "outcome.stop = StopReason::interrupted;", 0),
])
table("The options' paths (api/), times each fuzzer ran them:", api + "solve.hpp", [
    ("a finite time limit: the deadline set", "deadline_ = Clock::now()", 0),
    ("the run stopped by the time limit", "outcome.stop = StopReason::time_limit;", 0),
    ("info finished after a tolerance stop (the last update done)",
     "update_gradient(Q, n_vars, outcome.last_i, outcome.last_j", 0),
])
table("", api + "progress_lines.hpp", [
    ("a progress line held back ('PrintEvery' above 1)", "held_ = true;", 0),
    ("the last line printed after it was held back", "print(l.format, l.iteration", 0),
])
table("", api + "optimizer_options.hpp", [
    ("'PrintEvery' read", "settings.print_every = k >= 2147483647.0", 0),
    ("'TimeLimit' read", "settings.time_limit = seconds;", 0),
    ("badOption: not an option name after a pair", "is not an option name; after", -1),
    ("badOption: no value", "has no value after it", -1),
    ("badOption: a bad value", "(the value of '%s') is %s; it needs %s", -1),
])
PYTHON
