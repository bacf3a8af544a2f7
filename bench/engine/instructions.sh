#!/usr/bin/env bash
# Instructions per iteration of the four benchmark shapes, per variant of the
# sweeps that valgrind can run (it shows the program no AVX-512): the first
# 1000 iterations uncached, and the late phase (iterations 1000 to 11000, a
# run of 11000 minus one of 1000) uncached and with a cache of 256 MiB.
# Counted by callgrind inside the engine run alone; repeatable to the
# instruction, unlike time on a shared machine.
#
#   bench/engine/instructions.sh BUILD_DIR
set -euo pipefail
binary="$1/bench/instruction_count"
[[ -x "$binary" ]] || { echo "no $binary: build the benchmarks first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed: no instruction counts" >&2; exit 0; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {  # shape iterations cache variant
  COUPLED_SMO_SIMD=$4 valgrind --tool=callgrind --toggle-collect='*counted_run*' \
    --callgrind-out-file="$out/cg" "$binary" "$1" "$2" "$3" >/dev/null 2>"$out/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log"
}

echo "Instructions per iteration (callgrind):"
printf '%-10s %-9s %14s %14s %14s\n' shape variant first1000 "late uncached" "late cached"
for shape in grouped coupled many_kern many_samp; do
  for variant in baseline avx2; do
    first=$(count "$shape" 1000 0 "$variant")
    whole=$(count "$shape" 11000 0 "$variant")
    first_cached=$(count "$shape" 1000 256 "$variant")
    whole_cached=$(count "$shape" 11000 256 "$variant")
    awk -v s="$shape" -v v="$variant" -v f="$first" -v w="$whole" -v fc="$first_cached" \
      -v wc="$whole_cached" 'BEGIN { printf "%-10s %-9s %14.0f %14.0f %14.0f\n", s, v,
        f / 1000, (w - f) / 10000, (wc - fc) / 10000 }'
  done
done
