"""Times cvxopt's interior-point qp on a problem that bench_smo --tight wrote
out materialised, for comparison with the SMO plug-ins on the same problem:

    maximise p'a - 1/2 a'Qa  subject to  lower <= a <= upper and every
    group's sum kept at its starting value,

given to qp as minimise 1/2 a'Qa - p'a, G a <= h (both bounds), A a = b (one
row per group). Prints the time, the iterations and the objective
p'a - 1/2 a'Qa at qp's solution. Needs Debian's python3-cvxopt (no numpy).

    python3 cvxopt_qp.py PROBLEM.bin [REPEATS]
"""
import array
import struct
import sys
import time

from cvxopt import matrix, solvers, spmatrix


def read_problem(path):
    with open(path, "rb") as f:
        n, num_groups = struct.unpack("<ii", f.read(8))
        values = array.array("d")
        values.frombytes(f.read())
    q = values[: n * n]
    rest = values[n * n:]
    p, lower, upper, group, alpha = (rest[k * n:(k + 1) * n] for k in range(5))
    return n, num_groups, q, p, lower, upper, group, alpha


def objective(q, p, a, n):
    quadratic = 0.0
    for j in range(n):
        column = q[j * n:(j + 1) * n]
        quadratic += a[j] * sum(column[i] * a[i] for i in range(n))
    return sum(p[i] * a[i] for i in range(n)) - 0.5 * quadratic


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    n, num_groups, q, p, lower, upper, group, alpha = read_problem(path)
    Q = matrix(list(q), (n, n))  # column-major, as written
    c = matrix([-x for x in p])
    G = spmatrix([1.0] * n + [-1.0] * n, list(range(2 * n)), list(range(n)) * 2, (2 * n, n))
    h = matrix(list(upper) + [-x for x in lower])
    # Groups in use, numbered in order of their first variable.
    rows = {}
    for g in group:
        rows.setdefault(int(g), len(rows))
    A = spmatrix([1.0] * n, [rows[int(g)] for g in group], list(range(n)), (len(rows), n))
    sums = [0.0] * len(rows)
    for k in range(n):
        sums[rows[int(group[k])]] += alpha[k]
    b = matrix(sums)
    solvers.options["show_progress"] = False
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        solution = solvers.qp(Q, c, G, h, A, b)
        seconds = time.perf_counter() - start
        best = seconds if best is None or seconds < best else best
    a = list(solution["x"])
    print("cvxopt qp: n %d, %d groups, status %s, %d iterations, %.2f s (fastest of %d), "
          "objective %.12g" % (n, len(rows), solution["status"], solution["iterations"], best,
                               repeats, objective(q, p, a, n)))


if __name__ == "__main__":
    main()
