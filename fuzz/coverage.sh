#!/usr/bin/env bash
# What the fuzzers reach in core/: builds them once more with clang's
# source-based coverage (under BUILD_DIR/fuzz/coverage), runs each for SECONDS
# from the committed seeds into a corpus of its own, and prints llvm-cov's
# report for core/ and the lines of core/ that no run reached.
#
#   fuzz/coverage.sh BUILD_DIR SECONDS [PLUGIN ...]   (default: all three)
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
[[ ${#plugins[@]} -gt 0 ]] || plugins=(coupled_gradient coupled_optimizer grouped_optimizer)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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
  LLVM_PROFILE_FILE="$out/profiles/$plugin.profraw" \
    "$out/build/${plugin}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$out/work/$plugin/" "$out/work/$plugin" \
    "$here/corpus/$plugin" >"$out/work/$plugin.log" 2>&1 ||
    { echo "$plugin: the run failed, see $out/work/$plugin.log" >&2; exit 1; }
done

# One report per plug-in: each fuzzer has its own instantiations of the
# templates (and its own harness), so their profiles are not merged.
for plugin in "${plugins[@]}"; do
  binary="$out/build/${plugin}_fuzzer"
  "$profdata" merge -sparse "$out/profiles/$plugin.profraw" -o "$out/profiles/$plugin.profdata"
  echo "=== $plugin"
  "$cov" report -instr-profile="$out/profiles/$plugin.profdata" "$binary" "$root"/core/*.hpp
  echo "Functions of core/ (each instantiation on its own) that no run entered:"
  "$cov" export -format=text -instr-profile="$out/profiles/$plugin.profdata" "$binary" \
      "$root"/core/*.hpp |
    python3 -c '
import json, sys
for f in json.load(sys.stdin)["data"][0]["functions"]:
    if f["count"] == 0:
        print(f["name"])' | c++filt | sed 's/^/  /'
  echo "Lines of core/ that no run reached (counts summed over instantiations):"
  "$cov" show -instr-profile="$out/profiles/$plugin.profdata" "$binary" "$root"/core/*.hpp \
      -show-instantiations=false -use-color=false | grep -E '^/|^ +[0-9]+\| +0\|' || true
done
