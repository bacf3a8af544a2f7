#!/usr/bin/env bash
# Runs the fuzzers built under BUILD_DIR/fuzz for SECONDS each, from the
# committed seeds in fuzz/corpus/<plugin>. What a run finds worth keeping goes
# to BUILD_DIR/fuzz/work/<plugin>/corpus (the seeds are never written), and a
# failing input to BUILD_DIR/fuzz/work/<plugin>/. With several plug-ins the
# fuzzers run side by side, each with its own log.
#
#   fuzz/run.sh BUILD_DIR SECONDS [PLUGIN ...]   (default: every one of plugins.txt)
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS [PLUGIN ...]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
seconds=$2
shift 2
plugins=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ ${#plugins[@]} -gt 0 ]] || mapfile -t plugins < <(grep -E '^[a-z_]+$' "$here/../plugins.txt")

# Under COUPLED_SMO_SIMD each variant of the sweeps keeps a corpus of its
# own, so that runs for several variants can go side by side; a variant this
# processor cannot run is skipped, since the plug-ins would warn and fall back.
variant=${COUPLED_SMO_SIMD:-}
case "$variant" in
  "" | baseline) needs=() ;;
  avx2) needs=(avx2) ;;
  avx512) needs=(avx512f avx512dq avx512vl avx512bw) ;;
  *) echo "COUPLED_SMO_SIMD=$variant is not one of baseline, avx2, avx512" >&2; exit 2 ;;
esac
for flag in "${needs[@]}"; do
  if ! grep -qw "$flag" /proc/cpuinfo; then
    echo "COUPLED_SMO_SIMD=$variant cannot run on this processor: suite skipped"
    exit 0
  fi
done

run_one() {
  local plugin=$1 work="$build_dir/fuzz/work/$1${variant:+.$variant}"
  mkdir -p "$work/corpus"
  # -timeout: one call may take at most 10 s; the harness keeps every
  # problem small, so a slower call is a finding.
  "$build_dir/fuzz/build/${plugin}_fuzzer" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$here/corpus/$plugin"
}

if [[ ${#plugins[@]} -eq 1 ]]; then
  run_one "${plugins[0]}"
  exit
fi

pids=()
for plugin in "${plugins[@]}"; do
  mkdir -p "$build_dir/fuzz/work"
  run_one "$plugin" >"$build_dir/fuzz/work/$plugin.log" 2>&1 &
  pids+=($!)
done
status=0
for k in "${!plugins[@]}"; do
  if wait "${pids[$k]}"; then
    echo "${plugins[$k]}: no finding ($(grep -m1 -o 'Done [0-9]* runs' "$build_dir/fuzz/work/${plugins[$k]}.log" || true))"
  else
    echo "${plugins[$k]}: FAILED, see $build_dir/fuzz/work/${plugins[$k]}.log" >&2
    status=1
  fi
done
exit $status
