"""`make bench-real`: the plug-ins against cvxopt's and Octave's qp on problems
built from a real data set, the breast-cancer table that Debian's
python3-sklearn ships (569 samples, 30 features, a binary class).

For each size B (samples) and each of the two problems (bench/real/real_problem.m
builds them, in Octave, as a user of the plug-ins would):

  - the SMO optimizer through the Octave plug-ins (bench/real/real_smo.m), one
    solve from the start to each tolerance in turn (a tighter one continues
    the looser one's solve), without and with a kernel cache that holds all
    of Q, on one thread and on every core ('Threads', 0; --smo-threads; a
    problem below the plug-ins' threaded size runs on one thread whatever
    it asks for), every count giving the same bits;
  - cvxopt's qp on the materialised Q, at its default settings and at tight
    ones (abstol = reltol = feastol = 1e-10), with one BLAS thread and with
    one per processor (OMP_NUM_THREADS and OPENBLAS_NUM_THREADS set for each
    run, OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE unset so that OpenBLAS picks its kernels for this
    processor, each run in a process of its own; an installed OpenBLAS is
    put in front of the system's BLAS with LD_LIBRARY_PATH; the kernels and
    threads threadpoolctl reports are recorded);
  - Octave's qp, at the sizes up to --octave-qp-max-b (default 100).

Then the digits problem (bench/real/digits_problem.m, from sklearn's table
of handwritten digits: 1,797 samples, 64 features, C = 5, n = 10,782),
whose tensor would take 2.8 GB: grouped_optimizer solves it from its
kernel's description (5.2 MB of points), without and with a cache of all
of Q, on each count of --smo-threads, and, with --digits-tensor, once more from the tensor kernel_tensor
builds (the same bits, checked). No other solver runs on it: the dense Q
alone is 0.9 GB. --no-digits leaves it out.

Every objective p'a - 1/2 a'Qa is computed here, by objective() on the same
Q, and compared with that of the tight one-thread cvxopt run: the relative
gap (f_ref - f) / |f_ref|. The target accuracy is the gap of cvxopt's default
run (the larger of its two thread counts'); a solver's time to matched
accuracy is the time of its fastest run whose gap is at or below the target:
for the SMO, the loosest tolerance tried that reaches it, plus the starting
gradient's time. Writes the table to BUILD/bench/real/real_bench.md and the
raw figures to real_bench.json beside it.

    /usr/bin/python3 bench/real/real_bench.py --build-dir build [--sizes 100,300,569]

Needs python3-sklearn (the table), python3-cvxopt, python3-numpy and Octave
with the plug-ins built (make build); without sklearn or cvxopt it says so
and exits with status 0.
"""
import argparse
import importlib
import json
import os
import platform
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
KINDS = ("grouped", "coupled")
TOLERANCES = (1e-3, 1e-4, 1e-6)
TIGHT = 1e-10
# The digits problem's tolerances: n = 10,782 takes about 1.2 ms per uncached
# iteration here, and 1e-6 would be a run of most of an hour.
DIGITS_TOLERANCES = (1e-3, 1e-4)
sys.path.insert(0, os.path.join(ROOT, "bench", "report"))
import machine as machine_info  # noqa: E402


def missing_module(name):
    try:
        importlib.import_module(name)
        return False
    except ImportError:
        return True


def find_table():
    """The CSV that sklearn.datasets.load_breast_cancer reads, checked against
    what load_breast_cancer returns."""
    import numpy as np
    from importlib import resources
    from sklearn.datasets import load_breast_cancer

    path = str(resources.files("sklearn.datasets.data").joinpath("breast_cancer.csv"))
    data = load_breast_cancer()
    table = np.loadtxt(path, delimiter=",", skiprows=1)
    if table.shape != (569, 31) or not (np.array_equal(table[:, :30], data.data)
                                        and np.array_equal(table[:, 30], data.target)):
        raise SystemExit("real_bench: %s is not the table load_breast_cancer returns" % path)
    return path


def find_digits_table():
    """The CSV that sklearn.datasets.load_digits reads, checked against what
    load_digits returns; unpacked into out_dir for Octave."""
    import gzip
    import numpy as np
    from importlib import resources
    from sklearn.datasets import load_digits

    path = str(resources.files("sklearn.datasets.data").joinpath("digits.csv.gz"))
    data = load_digits()
    with gzip.open(path, "rt") as f:
        text = f.read()
    table = np.loadtxt(text.splitlines(), delimiter=",")
    if table.shape != (1797, 65) or not (np.array_equal(table[:, :64], data.data)
                                         and np.array_equal(table[:, 64], data.target)):
        raise SystemExit("real_bench: %s is not the table load_digits returns" % path)
    return text


def solve_digits(args, out_dir):
    csv = os.path.join(out_dir, "digits.csv")
    with open(csv, "w") as f:
        f.write(find_digits_table())
    record = {"loadavg_before": machine_info.loadavg()}
    print("digits: SMO through the Octave plug-ins, from the kernel's description", flush=True)
    tolerances = "[%s]" % " ".join(repr(t) for t in DIGITS_TOLERANCES)
    run(octave_cmd(args, "digits_smo('%s', '%s', %s, %s, %s, %r)" % (
        csv, out_dir, tolerances, "true" if args.digits_tensor else "false",
        octave_list(args.smo_threads), args.smo_time_limit)), cwd=HERE)
    with open(os.path.join(out_dir, "digits_smo.json")) as f:
        record.update(json.load(f))
    record["runs"] = as_list(record["runs"])
    record["loadavg_after"] = machine_info.loadavg()
    return record


def render_digits(rec):
    lines = ["", "## The digits problem", "", "Grouped, B = %d, C = %d, n = %d, %d features, 3 RBF base "
             "kernels, from its description (%.1f MiB of points; the tensor would take %.0f MiB). "
             "Iterations and seconds from the start, the starting gradient included; objective "
             "p'a - a'Qa/2 from info.gradient. Load before / after: %s / %s."
             % (rec["B"], rec["C"], rec["n"], rec["features"], rec["points_mb"],
                rec["tensor_mb"], rec["loadavg_before"], rec["loadavg_after"]), "",
             "| kernel | setting | iterations | stop | seconds | objective |",
             "|---|---|---|---|---|---|"]
    for r in rec["runs"]:
        setting = smo_setting(r)
        lines.append("| %s | %s | %d | %s | %s | %.12g |" % (
            r["kernel"], setting, r["iterations"], r["stop"], fmt_seconds(r["seconds"]),
            r["objective"]))
    return "\n".join(lines) + "\n"


def processors():
    return len(os.sched_getaffinity(0))


def machine():
    """The fields of the machine line (bench/report/machine.py), with the
    processors and the load this script's tables use."""
    fields = machine_info.Machine().fields
    return {"date": fields["date"], "commit": fields["commit"], "cpu": fields["processor"],
            "processors": processors(), "loadavg_start": machine_info.loadavg()}


def smo_setting(r):
    """An SMO run's tolerance, cache and threads, as the tables name them."""
    return "tol %g, %s, %s" % (r["tolerance"], "CacheMB %d" % r["cache_mb"]
                                if r["cache_mb"] else "no cache", threads_name(r.get("threads", 1)))


def threads_name(threads):
    return "all cores" if threads == 0 else "%d thread%s" % (threads, "" if threads == 1 else "s")


def octave_list(values):
    return "[%s]" % " ".join(repr(v) for v in values)


def loaded_blas():
    """The BLAS libraries mapped into this process."""
    names = set()
    with open("/proc/self/maps") as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if "blas" in os.path.basename(path):
                names.add(path)
    return sorted(names)


def read_problem(path):
    import numpy as np

    with open(path, "rb") as f:
        n, groups = (int(v) for v in np.fromfile(f, dtype="<i4", count=2))
        values = np.fromfile(f, dtype="<f8")
    q = values[: n * n].reshape((n, n), order="F")
    p, lower, upper, group, alpha = values[n * n:].reshape((5, n))
    return {"n": n, "groups": groups, "Q": q, "p": p, "lower": lower, "upper": upper,
            "group": group.astype(int), "alpha": alpha}


def objective(problem, a):
    """p'a - 1/2 a'Qa."""
    return float(problem["p"] @ a - 0.5 * (a @ (problem["Q"] @ a)))


def infeasibility(problem, a):
    """The largest bound excess and the largest change of a group's sum."""
    import numpy as np

    bound = max(0.0, float(np.max(problem["lower"] - a)), float(np.max(a - problem["upper"])))
    g = problem["group"] - 1
    sums = np.bincount(g, weights=a) - np.bincount(g, weights=problem["alpha"])
    return max(bound, float(np.max(np.abs(sums))))


def cvxopt_run(problem_path, tight, out_path):
    """One qp solve, in a process whose BLAS threads were set before start."""
    import numpy as np
    from cvxopt import matrix, solvers, spmatrix

    pr = read_problem(problem_path)
    n = pr["n"]
    Q = matrix(pr["Q"])
    c = matrix(-pr["p"])
    G = spmatrix([1.0] * n + [-1.0] * n, list(range(2 * n)), list(range(n)) * 2, (2 * n, n))
    h = matrix(np.concatenate([pr["upper"], -pr["lower"]]))
    A = spmatrix([1.0] * n, [int(g) - 1 for g in pr["group"]], list(range(n)), (pr["groups"], n))
    b = matrix(np.bincount(pr["group"] - 1, weights=pr["alpha"]).astype(float))
    solvers.options.clear()
    solvers.options["show_progress"] = False
    if tight:
        solvers.options.update({"abstol": TIGHT, "reltol": TIGHT, "feastol": TIGHT})
    # Up to three calls, while they took less than 3 s in all; the fastest
    # counts.
    best = None
    calls = 0
    spent = 0.0
    while calls < 3 and spent < 3:
        start = time.perf_counter()
        solution = solvers.qp(Q, c, G, h, A, b)
        seconds = time.perf_counter() - start
        calls += 1
        spent += seconds
        best = seconds if best is None or seconds < best else best
    x = np.array(solution["x"]).ravel()
    x.tofile(out_path + ".x")
    threads = None
    kernels = None
    try:
        import threadpoolctl

        info = [i for i in threadpoolctl.threadpool_info() if i.get("user_api") == "blas"]
        threads = [i.get("num_threads") for i in info]
        # OpenBLAS's kernels ("architecture", e.g. Haswell or SkylakeX) and
        # its threading layer, as the library reports them.
        kernels = ["%s %s %s (%s)" % (i.get("internal_api"), i.get("version"),
                                      i.get("architecture"), i.get("threading_layer"))
                   for i in info]
    except ImportError:
        pass
    with open(out_path, "w") as f:
        json.dump({"status": solution["status"], "iterations": solution["iterations"],
                   "seconds": best, "calls": calls, "blas": loaded_blas(),
                   "blas_threads": threads, "blas_kernels": kernels,
                   "overrides": {k: os.environ.get(k) for k in machine_info.OPENBLAS_OVERRIDES}}, f)


def run(cmd, env=None, cwd=None):
    result = subprocess.run(cmd, env=env, cwd=cwd)
    if result.returncode != 0:
        raise SystemExit("real_bench: %s failed (status %d)" % (" ".join(cmd), result.returncode))


def octave_cmd(args, expression):
    return [args.octave, "--eval",
            "addpath('%s'); addpath('%s'); %s" % (os.path.join(args.build_dir, "octave"), HERE,
                                                  expression)]


def as_list(value):
    """jsonencode writes a struct array of one element as an object."""
    return value if isinstance(value, list) else [value]


def gap(f, f_ref):
    return (f_ref - f) / abs(f_ref)


def solve_problem(args, table, kind, B, blas, all_threads, out_dir):
    name = "%s_%d" % (kind, B)
    record = {"kind": kind, "B": B, "loadavg_before": machine_info.loadavg()}
    print("%s: SMO through the Octave plug-ins" % name, flush=True)
    tolerances = "[%s]" % " ".join(repr(t) for t in TOLERANCES)
    run(octave_cmd(args, "real_smo('%s', %d, '%s', '%s', %s, %s, %r)" % (
        table, B, kind, out_dir, tolerances, octave_list(args.smo_threads),
        args.smo_time_limit)), cwd=HERE)
    with open(os.path.join(out_dir, name + "_smo.json")) as f:
        smo = json.load(f)
    problem_path = os.path.join(out_dir, name + ".bin")
    cvx = []
    for threads in (1, all_threads):
        for tight in (False, True):
            out = os.path.join(out_dir, "%s_cvxopt_%s_%d.json" % (name, "tight" if tight
                                                                   else "default", threads))
            print("%s: cvxopt qp, %s settings, %d BLAS thread(s)" %
                  (name, "tight" if tight else "default", threads), flush=True)
            run([sys.executable, os.path.abspath(__file__), "--cvxopt-run", problem_path,
                 "--tight", str(int(tight)), "--out", out], env=machine_info.blas_env(threads, blas))
            with open(out) as f:
                result = json.load(f)
            result.update({"tight": tight, "threads": threads, "x_path": out + ".x"})
            cvx.append(result)
    octave_qp = None
    if B <= args.octave_qp_max_b:
        out = os.path.join(out_dir, name + "_octave_qp.json")
        max_iter = args.octave_qp_max_iter[KINDS.index(kind)]
        print("%s: Octave's qp, MaxIter %d, 1 BLAS thread" % (name, max_iter), flush=True)
        run(octave_cmd(args, "real_octave_qp('%s', '%s', %d)" % (problem_path, out, max_iter)),
            env=machine_info.blas_env(1, blas), cwd=HERE)
        with open(out) as f:
            octave_qp = json.load(f)
    record["loadavg_after"] = machine_info.loadavg()

    import numpy as np

    problem = read_problem(problem_path)
    n = problem["n"]
    points = np.fromfile(os.path.join(out_dir, name + "_smo.bin"), dtype="<f8").reshape((-1, n))
    runs = as_list(smo["runs"])
    for r, x in zip(runs, points):
        r["objective"] = objective(problem, x)
        r["infeasibility"] = infeasibility(problem, x)
    for r in cvx:
        x = np.fromfile(r.pop("x_path"), dtype="<f8")
        r["objective"] = objective(problem, x)
        r["infeasibility"] = infeasibility(problem, x)
    if octave_qp is not None:
        x = np.fromfile(out + ".x", dtype="<f8")
        octave_qp["objective"] = objective(problem, x)
        octave_qp["infeasibility"] = infeasibility(problem, x)
    reference = next(r for r in cvx if r["tight"] and r["threads"] == 1)
    f_ref = reference["objective"]
    for r in runs + cvx + ([octave_qp] if octave_qp else []):
        r["gap"] = gap(r["objective"], f_ref)
    target = max(r["gap"] for r in cvx if not r["tight"])

    def matched(candidates, extra=0.0):
        reached = [r for r in candidates if r["gap"] <= target]
        if not reached:
            return None
        best = min(reached, key=lambda r: r["seconds"])
        return {"seconds": best["seconds"] + extra, "run": best}

    record.update({"n": n, "groups": problem["groups"], "gradient_seconds": smo["gradient_seconds"],
                   "checks": smo["checks"], "smo": runs, "cvxopt": cvx, "octave_qp": octave_qp,
                   "reference_objective": f_ref, "target_gap": target})
    record["matched"] = {
        # The loosest tolerance tried that reaches the target, for each cache
        # setting and count of threads, with the seconds of the solve from the
        # start to it.
        "smo": {smo_key(cached, threads): first_reaching(
            [r for r in runs if (r["cache_mb"] > 0) == cached and r["threads"] == threads],
            target, smo["gradient_seconds"])
            for cached in (False, True) for threads in args.smo_threads},
        "cvxopt_1": matched([r for r in cvx if r["threads"] == 1]),
        "cvxopt_all": matched([r for r in cvx if r["threads"] == all_threads]),
        "octave_qp": matched([octave_qp]) if octave_qp else None,
    }
    return record


def smo_key(cached, threads):
    return "%s_%d" % ("cached" if cached else "uncached", threads)


def smo_key_name(key):
    """The setting a smo_key stands for, as the tables name it."""
    cached, threads = key.split("_")
    return "%s, %s" % ("cache of all Q" if cached == "cached" else "no cache",
                       threads_name(int(threads)))


def first_reaching(runs, target, extra):
    for r in sorted(runs, key=lambda r: -r["tolerance"]):
        if r["gap"] <= target:
            return {"seconds": r["seconds"] + extra, "run": r}
    return None


def fmt_seconds(s):
    if s is None:
        return "-"
    return "%.3f" % s if s < 10 else "%.1f" % s


def fmt_gap(g):
    return "%.1e" % g


def render(info, records, all_threads, smo_threads):
    lines = []
    add = lines.append
    add("Software: %s. BLAS for cvxopt and Octave's qp: %s; the kernels OpenBLAS chose in the "
        "cvxopt runs, as threadpoolctl reports them: %s."
        % (info["versions"], info["blas"],
           "; ".join(info.get("blas_kernels") or ["not reported (no threadpoolctl)"])))
    add("")
    add("## In short")
    add("")
    add("Seconds to matched accuracy (below): the SMO's fastest setting beside cvxopt's qp on "
        "one BLAS thread and on every core.")
    add("")
    add("| problem | n | SMO, fastest setting | cvxopt, 1 thread | cvxopt, %d threads |"
        % all_threads)
    add("|---|---|---|---|---|")
    for rec in records:
        m = rec["matched"]
        reached = [(entry["seconds"], key) for key, entry in m["smo"].items() if entry]
        if reached:
            seconds, key = min(reached)
            best = "%s (%s)" % (fmt_seconds(seconds), smo_key_name(key))
        else:
            best = "not reached"
        add("| %s B=%d | %d | %s | %s | %s |" % (
            rec["kind"], rec["B"], rec["n"], best,
            fmt_seconds(m["cvxopt_1"]["seconds"]) if m["cvxopt_1"] else "not reached",
            fmt_seconds(m["cvxopt_all"]["seconds"]) if m["cvxopt_all"] else "not reached"))
    add("")
    add("## Time to matched accuracy")
    add("")
    add("Time to matched accuracy, in seconds: the time a solver needs to come as close to the "
        "reference objective (the tight one-thread cvxopt run's) as cvxopt's default run does. "
        "The target is the relative gap (f_ref - f) / |f_ref| of cvxopt's default run (the "
        "larger of its one-thread and all-thread runs'); SMO: the starting gradient plus the "
        "solve to the loosest tolerance tried (%s) whose gap is at or below the target; "
        "cvxopt and Octave's qp: their fastest run whose gap is at or below it. SMO on all "
        "cores: 'Threads', 0; a problem below the plug-ins' threaded size (4000 variables) "
        "runs on one thread whatever it asks for."
        % ", ".join("%g" % t for t in TOLERANCES))
    add("")
    smo_columns = [(cached, threads) for cached in (False, True) for threads in smo_threads]
    add("| problem | n | groups | target gap | %s | cvxopt, 1 thread | cvxopt, %d threads | "
        "Octave qp | load before / after |"
        % (" | ".join("SMO%s, %s" % (", cache of all Q" if cached else "", threads_name(threads))
                      for cached, threads in smo_columns), all_threads))
    add("|---|---|---|---|%s---|---|---|---|" % ("---|" * len(smo_columns)))
    for rec in records:
        m = rec["matched"]

        def cell(entry, smo=False, runs=()):
            if entry is None:
                closest = min(runs, key=lambda r: r["gap"])
                return "not reached (best gap %s)" % fmt_gap(closest["gap"])
            if smo:
                return "%s (tol %g)" % (fmt_seconds(entry["seconds"]), entry["run"]["tolerance"])
            return fmt_seconds(entry["seconds"])

        smo = rec["smo"]
        cvx = rec["cvxopt"]
        qp = ("-" if rec["octave_qp"] is None else
              cell(m["octave_qp"], runs=[rec["octave_qp"]]))
        smo_cells = [cell(m["smo"][smo_key(cached, threads)], True,
                          [r for r in smo if (r["cache_mb"] > 0) == cached
                           and r["threads"] == threads])
                     for cached, threads in smo_columns]
        add("| %s B=%d | %d | %d | %s | %s | %s | %s | %s | %s / %s |"
            % (rec["kind"], rec["B"], rec["n"], rec["groups"], fmt_gap(rec["target_gap"]),
               " | ".join(smo_cells),
               cell(m["cvxopt_1"], runs=[r for r in cvx if r["threads"] == 1]),
               cell(m["cvxopt_all"], runs=[r for r in cvx if r["threads"] == all_threads]),
               qp, rec["loadavg_before"], rec["loadavg_after"]))
    add("")
    add("## Every run")
    add("")
    add("SMO: one solve from the start per cache setting, to each tolerance in "
        "turn (a tighter tolerance continues from the looser one's point and info.gradient), "
        "iterations and seconds counted from the start, the optimizer's calls only (the "
        "starting gradient has a row of its own); violation: max_top of the returned point, "
        "from info.gradient by the engine's rule. cvxopt and Octave's qp: the seconds of the "
        "solver call on the materialised Q. objective: p'a - a'Qa/2; gap: relative to the "
        "tight one-thread cvxopt run; infeasibility: the largest bound excess or change of a "
        "group sum.")
    add("")
    add("| problem | solver | setting | iterations | stop | seconds | violation | objective | "
        "gap | infeasibility |")
    add("|---|---|---|---|---|---|---|---|---|---|")
    for rec in records:
        label = "%s B=%d" % (rec["kind"], rec["B"])
        for r in rec["smo"]:
            setting = smo_setting(r)
            add("| %s | SMO | %s | %d | %s | %s | %.2e | %.12g | %s | %.0e |"
                % (label, setting, r["iterations"], r["stop"], fmt_seconds(r["seconds"]),
                   r["returned_max_top"], r["objective"], fmt_gap(r["gap"]), r["infeasibility"]))
        add("| %s | SMO | starting gradient | - | - | %s | - | - | - | - |"
            % (label, fmt_seconds(rec["gradient_seconds"])))
        for r in rec["cvxopt"]:
            setting = "%s, %d thread%s" % ("tight 1e-10" if r["tight"] else "default",
                                           r["threads"], "" if r["threads"] == 1 else "s")
            add("| %s | cvxopt qp | %s | %d | %s | %s | - | %.12g | %s | %.0e |"
                % (label, setting, r["iterations"], r["status"], fmt_seconds(r["seconds"]),
                   r["objective"], fmt_gap(r["gap"]), r["infeasibility"]))
        q = rec["octave_qp"]
        if q is not None:
            add("| %s | Octave qp | MaxIter %d, 1 thread | %d | info %d | %s | - | %.12g | %s | "
                "%.0e |" % (label, q["max_iter"], q["iterations"], q["info"],
                            fmt_seconds(q["seconds"]), q["objective"], fmt_gap(q["gap"]),
                            q["infeasibility"]))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sizes", default="100,300,569",
                        help="samples B, comma- or space-separated (at most 569)")
    parser.add_argument("--octave-qp-max-b", type=int, default=100,
                        help="run Octave's qp at the sizes up to this B")
    parser.add_argument("--octave-qp-max-iter", default="1000,100",
                        help="qp's MaxIter for the grouped and the coupled problem")
    parser.add_argument("--octave", default=os.path.join(ROOT, "tools", "octave.sh"))
    parser.add_argument("--cvxopt-run", help=argparse.SUPPRESS)
    parser.add_argument("--tight", default="0", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    parser.add_argument("--no-digits", action="store_true",
                        help="leave out the digits problem")
    parser.add_argument("--smo-threads", default="1 0",
                        help="the SMO's 'Threads' counts, comma- or space-separated (0: every "
                             "core); the first is the one the others must match to the bit")
    parser.add_argument("--smo-time-limit", type=float, default=120.0,
                        help="stop each SMO call after this many seconds ('TimeLimit'; its "
                             "run then shows stop time_limit; default 120, inf for none)")
    parser.add_argument("--digits-tensor", action="store_true",
                        help="solve the digits problem from its 2.8 GB tensor as well")
    parser.add_argument("--render", metavar="JSON",
                        help="print the table of an earlier run's real_bench.json again")
    args = parser.parse_args()
    if args.cvxopt_run:
        cvxopt_run(args.cvxopt_run, args.tight == "1", args.out)
        return
    if args.render:
        with open(args.render) as f:
            saved = json.load(f)
        print(render(saved["machine"], saved["problems"], saved["machine"]["processors"],
                     saved["machine"]["smo_threads"]) +
              (render_digits(saved["digits"]) if saved.get("digits") else "") +
              "\nThe whole run took %.0f s.\n" % saved["machine"]["wall_seconds"], end="")
        return

    for module, package in (("sklearn", "python3-sklearn"), ("cvxopt", "python3-cvxopt"),
                            ("numpy", "python3-numpy")):
        if missing_module(module):
            print("bench-real skipped: %s cannot import %s (Debian: apt-get install %s)"
                  % (sys.executable, module, package))
            return
    args.build_dir = os.path.abspath(args.build_dir)
    if not os.path.exists(os.path.join(args.build_dir, "octave", "grouped_optimizer.mex")):
        raise SystemExit("real_bench: no plug-ins in %s/octave (make build)" % args.build_dir)
    sizes = [int(s) for s in args.sizes.replace(",", " ").split()]
    args.smo_threads = [int(s) for s in args.smo_threads.replace(",", " ").split()]
    args.octave_qp_max_iter = [int(s) for s in args.octave_qp_max_iter.split(",")]
    table = find_table()
    blas = machine_info.openblas_dir()
    all_threads = processors()
    out_dir = os.path.join(args.build_dir, "bench", "real")
    os.makedirs(out_dir, exist_ok=True)

    import cvxopt
    import numpy
    import sklearn

    info = machine()
    info["smo_threads"] = args.smo_threads
    octave_version = subprocess.run(octave_cmd(args, "disp(OCTAVE_VERSION)"),
                                    capture_output=True, text=True).stdout.strip()
    info["versions"] = "Octave %s, cvxopt %s, numpy %s, sklearn %s, Python %s" % (
        octave_version, cvxopt.__version__, numpy.__version__, sklearn.__version__,
        platform.python_version())
    info["blas"] = ("%s (in front by LD_LIBRARY_PATH)" % blas if blas else
                    "the system's default (no OpenBLAS found; Debian: libopenblas0-pthread)")
    if not blas:
        print("real_bench: no OpenBLAS found: cvxopt runs on the system's BLAS, whose thread "
              "count may not follow OPENBLAS_NUM_THREADS (Debian's reference BLAS is "
              "single-threaded and takes far longer at the largest size)", flush=True)
    print("bench-real: table %s; %d processors, load %s; sizes %s"
          % (table, all_threads, info["loadavg_start"], sizes), flush=True)
    started = time.perf_counter()
    records = []
    for B in sizes:
        for kind in KINDS:
            records.append(solve_problem(args, table, kind, B, blas, all_threads, out_dir))
    digits = None if args.no_digits else solve_digits(args, out_dir)
    info["loadavg_end"] = machine_info.loadavg()
    info["wall_seconds"] = time.perf_counter() - started
    if records:
        info["blas_loaded"] = records[0]["cvxopt"][0]["blas"]
        info["blas_kernels"] = sorted({"%s, %s thread(s)" % (k, t)
                                       for rec in records for r in rec["cvxopt"]
                                       for k, t in zip(r["blas_kernels"] or [],
                                                       r["blas_threads"] or [])})
    text = render(info, records, all_threads, args.smo_threads)
    if digits is not None:
        text += render_digits(digits)
    text += "\nThe whole run took %.0f s.\n" % info["wall_seconds"]
    with open(os.path.join(out_dir, "real_bench.md"), "w") as f:
        f.write(text)
    with open(os.path.join(out_dir, "real_bench.json"), "w") as f:
        json.dump({"machine": info, "problems": records, "digits": digits}, f, indent=1)
    print()
    print(text)
    print("Written to %s" % os.path.join(out_dir, "real_bench.md"))


if __name__ == "__main__":
    main()
