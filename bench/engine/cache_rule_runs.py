#!/usr/bin/python3
"""'CacheMB', 'auto' against no cache on the benchmark shapes, each run in a
fresh process (cache_rule_probe), the two settings in alternation, R rounds.

    cache_rule_runs.py BUILD_DIR [--rounds=R] [--shapes=a,b] [--iterations=200,1000,11000]
                       [--cache=auto]

For each shape prints the median seconds of the runs of each length, the
ratio cached / uncached of the medians, the range of the per-round ratios,
and the late phase: (T(last) - T(1000)) per iteration. Every cached run must
end with the bits of the uncached one (the probe's checksum).
"""
import argparse
import os
import statistics
import subprocess
import sys

SHAPES = ["grouped", "coupled", "many_kern", "many_samp"]


def run(probe, shape, iterations, cache):
    out = subprocess.run([probe, "--shape=" + shape, "--iterations=%d" % iterations,
                          "--cache=" + cache], check=True, capture_output=True, text=True,
                         timeout=600).stdout.split()
    return float(out[2]), float(out[3]), out[4]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--iterations", default="200,1000,11000")
    parser.add_argument("--cache", default="auto")
    args = parser.parse_args()
    probe = os.path.join(args.build_dir, "bench", "cache_rule_probe")
    lengths = [int(k) for k in args.iterations.split(",")]
    settings = ["0", args.cache]
    ok = True
    for shape in args.shapes.split(","):
        times = {(c, k): [] for c in settings for k in lengths}
        budget = 0.0
        for r in range(args.rounds):
            order = settings if r % 2 == 0 else settings[::-1]
            for k in lengths:
                sums = {}
                for c in order:
                    mib, seconds, sums[c] = run(probe, shape, k, c)
                    if c != "0":
                        budget = mib
                    times[(c, k)].append(seconds)
                if len(set(sums.values())) != 1:
                    ok = False
                    print("%s, %d iterations: the bits differ" % (shape, k))
        print("%s (budget %.1f MiB):" % (shape, budget))
        for k in lengths:
            base = statistics.median(times[("0", k)])
            cached = statistics.median(times[(args.cache, k)])
            per_round = [c / u for c, u in zip(times[(args.cache, k)], times[("0", k)])]
            print("  %6d iterations: uncached %.4f s, cached %.4f s, ratio %.3f (rounds %.3f-%.3f)"
                  % (k, base, cached, cached / base, min(per_round), max(per_round)))
        if 1000 in lengths and lengths[-1] > 1000:
            late = lengths[-1] - 1000
            per = {c: [(t - e) / late * 1e6 for t, e in zip(times[(c, lengths[-1])],
                                                            times[(c, 1000)])]
                   for c in settings}
            base = statistics.median(per["0"])
            cached = statistics.median(per[args.cache])
            print("  late phase: uncached %.1f us, cached %.1f us per iteration, ratio %.3f"
                  % (base, cached, cached / base))
        sys.stdout.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
