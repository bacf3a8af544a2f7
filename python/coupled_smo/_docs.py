"""The docstrings of the four functions: the usage of the Octave help texts
in Python form. The lists of inputs, options and result fields are made from
the solver layer's tables, so a new row shows up here by itself; the words
about each entry are kept below, by name."""

from __future__ import annotations

_CONVENTIONS = """\
Arrays are NumPy array_like. A tensor is indexed T[r, k, c] exactly as
T(r, k, c) in Octave: shape (S, N, S) with S = B*(C+1), T[:, k, :] the base
kernel k (counting from 0 in Python); an (S, S) Gram matrix stands for N = 1.
The tags keep their meaning: sample and component numbers count from 1.
Vectors are 1-D arrays of length n (or (n, 1) columns)."""

_SUMMARY = {
    "coupled_gradient": "Starting gradient p - Q @ alpha for the coupled two-tensor kernel.",
    "coupled_optimizer": "Grouped SMO solver on the coupled two-tensor kernel.",
    "grouped_gradient": "Starting gradient p - Q @ alpha for the single-tensor kernel.",
    "grouped_optimizer": "Grouped SMO solver on one kernel tensor, one group per sample.",
}

_PROBLEM = {
    "coupled_gradient": """\
Returns g = linear_term - Q @ alpha, a new float64 array of length n, where Q
is the kernel matrix of coupled_optimizer; the products are subtracted one by
one, j = 1..n. It is the gradient coupled_optimizer expects. Only the first
n - floor(n/2) entries of the tag vectors are read: variables v and
v + floor(n/2) share the tags at v.""",
    "grouped_gradient": """\
Returns g = linear_term - Q @ alpha, a new float64 array of length n, where Q
is the kernel matrix of grouped_optimizer; the products are subtracted one by
one, j = 1..n. It is the gradient grouped_optimizer expects.""",
    "coupled_optimizer": """\
Improves alpha by sequential minimal optimisation for

    maximise    p @ alpha - 1/2 * alpha @ Q @ alpha
    subject to  lower_bound <= alpha <= upper_bound and, for every group g,
                alpha[group_index == g].sum() kept as it was,

and returns a Result: res.alpha, the optimised copy (the caller's alpha is
not changed), then the fields of the Octave plug-in's info and those of
SciPy's OptimizeResult (no fun: p never reaches the call). p only enters
through gradient, which must be p - Q @ alpha at the start: coupled_gradient
computes it.""",
    "grouped_optimizer": """\
Improves alpha by sequential minimal optimisation for

    maximise    p @ alpha - 1/2 * alpha @ Q @ alpha
    subject to  lower_bound <= alpha <= upper_bound and, for every sample s,
                alpha[sample_index == s].sum() kept as it was,

and returns a Result: res.alpha, the optimised copy (the caller's alpha is
not changed), then the fields of the Octave plug-in's info and those of
SciPy's OptimizeResult (no fun: p never reaches the call). p only enters
through gradient, which must be p - Q @ alpha at the start: grouped_gradient
computes it.""",
}

_MEANING = {
    "primary_tensor": "(S, N, S)  kernel tensor of the first half, or a Kernel",
    "secondary_tensor": "(S, N, S)  kernel tensor of every pair, scaled by 1/gamma, or a Kernel",
    "tensor": "(S, N, S)  the kernel tensor, or a Kernel",
    "group_index": "n          selection group of each variable, 1..2*B",
    "sample_index": "n          sample of each variable, 1..B; its length is n (1-D or (n, 1))",
    "block_label": "n          variables whose labels differ do not interact",
    "component_index": "n          component of each variable, 1..C (component-level only)",
    "alpha": "n          the point alpha; an optimizer's res.alpha has its shape",
    "gradient": "n          p - Q @ alpha at the starting point",
    "linear_term": "n          p, the linear term",
    "lower_bound": "n          lower bound of each variable",
    "upper_bound": "n          upper bound of each variable",
    "base_weights": "N          weight of each base kernel; its length is N",
    "B": "scalar     number of samples",
    "C": "scalar     components per sample",
    "gamma": "scalar     nonzero; the secondary tensor is multiplied by 1/gamma",
    "max_iterations": "scalar     iteration cap; 0 or less returns alpha unchanged",
    "tolerance": "scalar     stop once max_top, the largest violation, falls below it",
    "quiet": "scalar     0 prints a progress line per iteration to sys.stdout",
}

_FIELD = {
    "alpha": "the optimised copy of alpha, with its shape",
    "iterations": "the steps taken (the number of progress lines), an int",
    "stop": "why the run ended: 'tolerance', 'no_pair', 'stalled', 'cycled', 'time_limit'\n"
            "                     or 'max_iterations'",
    "max_top": "the last step's max_top in full (NaN when no step was taken)",
    "gradient": "p - Q @ res.alpha, a new array of length n; pass it back to continue",
    "violation": "max_top of res.alpha itself",
    "group_multiplier": "the multiplier of each group's sum constraint at res.alpha",
    "objective_change": "the objective's gain over the call, 1/2*(res.alpha - alpha) @\n"
                        "                     (gradient + res.gradient), for a symmetric Q",
    "x": "the same array as res.alpha (SciPy's OptimizeResult)",
    "nit": "the same int as res.iterations",
    "success": "True for 'tolerance', and for 'no_pair' at a point that meets the\n"
               "                     optimality conditions; False otherwise",
    "status": "0 'tolerance', 1 'max_iterations', 2 'no_pair', 3 'stalled',\n"
              "                     4 'cycled', 5 'time_limit'",
    "message": "a sentence saying why the run ended (no 'fun': the call never sees p)",
}

# The fields of SciPy's OptimizeResult that follow the info fields.
_SCIPY_FIELDS = ["x", "nit", "success", "status", "message"]

_EXAMPLE = {
    "coupled_gradient": """\
    >>> import numpy as np, coupled_smo
    >>> A = np.array([[2., 1, 0, 1], [0, 1, 1, 0], [1, 0, 2, 1], [1, 1, 0, 2]])
    >>> P, S2 = A.T @ A, A @ A.T                  # (S, S) Gram matrices: N = 1, S = 4
    >>> g = coupled_smo.coupled_gradient(P, S2, [1, 2, 1, 1, 2, 1], [1, 1, 1], [0, 0, 1],
    ...                                  np.full(6, 0.5), [1, -1, 0.5, -0.5, 2, 0],
    ...                                  None, None, [1.], 2, 1, 2)
    >>> g.shape
    (6,)""",
    "grouped_gradient": """\
    >>> import numpy as np, coupled_smo
    >>> A = np.array([[2., 1, 0, 1], [0, 1, 1, 0], [1, 0, 2, 1], [1, 1, 0, 2]])
    >>> T = A.T @ A                               # (S, S) Gram matrix: N = 1, S = 4
    >>> g = coupled_smo.grouped_gradient(T, [1, 2, 1, 2], [1, 1, 1, 1], [1, 1, 1, 1],
    ...                                  np.full(4, 0.5), [1, -1, 0.5, -0.5],
    ...                                  base_weights=[1.], B=2, C=1)
    >>> g.shape
    (4,)""",
    "coupled_optimizer": """\
    >>> import numpy as np, coupled_smo
    >>> A = np.array([[2., 1, 0, 1], [0, 1, 1, 0], [1, 0, 2, 1], [1, 1, 0, 2]])
    >>> P, S2 = A.T @ A, A @ A.T                  # (S, S) Gram matrices: N = 1, S = 4
    >>> # n = 6 rows of sample_index; both halves read the tags of the first 3.
    >>> tags = dict(sample_index=[1, 2, 1, 1, 2, 1], block_label=[1, 1, 1],
    ...             component_index=[0, 0, 1])
    >>> alpha, p = np.full(6, 0.5), np.array([1, -1, 0.5, -0.5, 2, 0])
    >>> g = coupled_smo.coupled_gradient(P, S2, alpha=alpha, linear_term=p, base_weights=[1.],
    ...                                  B=2, C=1, gamma=2, **tags)
    >>> res = coupled_smo.coupled_optimizer(P, S2, [1, 2, 3, 1, 2, 3], alpha=alpha, gradient=g,
    ...                                     lower_bound=np.zeros(6), upper_bound=np.ones(6),
    ...                                     base_weights=[1.], B=2, C=1, gamma=2,
    ...                                     max_iterations=1000, tolerance=1e-9, quiet=1,
    ...                                     cache_mb="auto", **tags)
    >>> res.stop
    'tolerance'
    >>> bool(np.all((res.alpha >= 0) & (res.alpha <= 1)))
    True""",
    "grouped_optimizer": """\
    >>> import numpy as np, coupled_smo
    >>> A = np.array([[2., 1, 0, 1], [0, 1, 1, 0], [1, 0, 2, 1], [1, 1, 0, 2]])
    >>> T = A.T @ A                               # (S, S) Gram matrix: N = 1, S = 4
    >>> si, bl, ci = [1, 2, 1, 2], [1, 1, 1, 1], [1, 1, 1, 1]
    >>> alpha = np.full(4, 0.5)
    >>> g = coupled_smo.grouped_gradient(T, si, bl, ci, alpha, [1, -1, 0.5, -0.5],
    ...                                  None, None, [1.], 2, 1)
    >>> res = coupled_smo.grouped_optimizer(T, si, bl, ci, alpha, g, np.zeros(4), np.ones(4),
    ...                                     [1.], 2, 1, 1000, 1e-9, 1, cache_mb="auto")
    >>> res.stop, res.alpha.shape
    ('tolerance', (4,))
    >>> more = coupled_smo.grouped_optimizer(T, si, bl, ci, res.alpha, res.gradient,
    ...                                      np.zeros(4), np.ones(4), [1.], 2, 1, 10, -np.inf, 1)""",
}

# The kernel rule, over one tensor and as the coupled functions combine two.
# tests/test_docs.py evaluates the four cases and the split as written here.
_LEVELS_SINGLE = """\
The kernel. The position of a variable decides its level, not its tags:
variables 0..B-1 are sample-level, the rest component-level. The tags say
what a variable addresses: with p_i = int(sample_index[i]) and q_i =
int(component_index[i]) (numbers from 1, truncated toward zero; q_i is read
for a component-level variable only), the component rows of its sample are
C*(p_i-1) + m for m in range(C), and its sample row is B*C + p_i - 1. So the
variables run in the opposite order to the tensor's rows: sample-level
first, where the tensor has the component rows first and the sample rows
last. With one variable per tensor row (n = S), sample p is variable p - 1
and component m of sample p variable B + C*(p-1) + m - 1, on row
C*(p-1) + m - 1."""

_LEVELS_COUPLED = """\
The kernel. The variables form two halves, 0..h-1 and h..n-1 with
h = n // 2, and a variable of the second half reads its tags at its
position within the half, i' = i - h (i' = i in the first half), so
variables v and v + h address the same sample and component. That position
decides the level, not the tags: i' in 0..B-1 is sample-level, the rest of
each half component-level. The tags say what a variable addresses: with
p_i = int(sample_index[i']) and q_i = int(component_index[i']) (numbers
from 1, truncated toward zero; q_i is read for a component-level variable
only), the component rows of its sample are C*(p_i-1) + m for m in
range(C), and its sample row is B*C + p_i - 1. So the variables run in the
opposite order to the tensors' rows: in each half sample-level first, where
a tensor has the component rows first and the sample rows last. The usual
half of S variables has sample p at p - 1 and component m of sample p at
B + C*(p-1) + m - 1, on row C*(p-1) + m - 1. Over one tensor, below, i and
j stand for the positions within the half."""

_RULE = """\
Over one tensor T, the term of base kernel k for the pair (i, j) is

    i, j both sample-level:     sum(T[C*(p_i-1) + m, k, C*(p_j-1) + m] for m in range(C))
    i sample-, j component-:    T[C*(p_i-1) + q_j - 1, k, B*C + p_j - 1]
    i component-, j sample-:    T[C*(p_j-1) + q_i - 1, k, B*C + p_i - 1]
    i, j both component-level:  T[B*C + p_i - 1, k, B*C + p_j - 1] if q_i == q_j else 0

and the entry is the sum over k of base_weights[k] * term, or 0 when
int(block_label[i]) != int(block_label[j]), and then nothing else is read.
Every sum runs in ascending order from +0.0, each product rounded: the C
elements of two sample-level variables are summed before their weight
multiplies them, once, and the N weighted terms are added for k = 0..N-1.
The transposed pair reads the transposed elements, so Q is symmetric where
every slice is (Gram matrices); a sample-level and a component-level
variable read the same element either way round. Gram-matrix slices with
non-negative weights (and gamma > 0 for the coupled kernel) make the
problem convex."""

_SPLIT = """\
With K1 and K2 that entry over primary_tensor and secondary_tensor, at the
positions within the half,

    Q[i, j] = K2[i', j'] * (1/gamma) + K1[i, j]   when i < h and j < h
    Q[i, j] = K2[i', j'] * (1/gamma)              otherwise

with 1/gamma rounded once and multiplied, never divided."""

_KERNEL = {
    "grouped_gradient": _LEVELS_SINGLE + "\n\n" + _RULE.replace("Over one tensor T, the", "The"),
    "grouped_optimizer": _LEVELS_SINGLE + "\n\n" + _RULE.replace("Over one tensor T, the", "The"),
    "coupled_gradient": _LEVELS_COUPLED + "\n\n" + _RULE + "\n\n" + _SPLIT,
    "coupled_optimizer": _LEVELS_COUPLED + "\n\n" + _RULE + "\n\n" + _SPLIT,
}

_STOPS = """\
How a run ends (res.stop, and res.status):

    'tolerance'       after a step, not the call's first, whose max_top was
                      below tolerance; the step stays applied
    'no_pair'         no group has a pair that can move: in every group no
                      variable that may increase has a larger gradient than
                      one that may decrease, or no such pair had a usable gain
    'stalled'         a step, not the first, left every bit of alpha and the
                      gradient as it was: the result has the bits of the run
                      to the cap, without the repeated lines
    'cycled'          two steps in turn returned alpha and the gradient to
                      the bits of two iterations before: the result has the
                      bits of the run to the cap (which of the two states,
                      the parity of the iterations left decides)
    'max_iterations'  after max_iterations steps
    'time_limit'      time_limit passed: the result has the bits of the same
                      call with max_iterations = res.iterations

max_top is the largest violation over the groups, max(g[up]) - min(g[down])
with g the gradient, up the group's variables that may increase and down
those that may decrease, measured before the iteration's step; so the stop
compares the violation before the last step (res.max_top), and
res.violation is that of res.alpha itself (the last step can leave it above
the tolerance; -999999999999 when no group has a pair). A tolerance of
-inf or nan never stops. The solver does not check convexity: with an
indefinite Q a run that cycles through more states, or whose alpha grows
without bound, runs to max_iterations; give a finite one or a time_limit.

res.group_multiplier[k] is the multiplier of group k + 1's sum at res.alpha:
with g = res.gradient, the mean of g over the group's free variables
(strictly inside their bounds), where none is free the midpoint of [largest
g at a lower bound, smallest g at an upper bound] or its one finite end,
nan for a group with no variable whose bounds differ. At an optimum
g = multiplier for a free variable, g <= multiplier at a lower bound and
g >= multiplier at an upper bound; it is the group's offset when predicting
with the solution, score = p - g + multiplier.

The solver's infinity is the finite 999999999999 (10**12 - 1): a variable
whose gradient is at or below -999999999999 is never taken as the one to
increase (a SolverWarning "<plugin>:gradientOutOfRange" names the first).
A problem shifted by so large a constant can stop at once with 'no_pair'
where a pair could move: shift it back, only the differences of the
gradients within a group matter. A variable that starts outside its bounds
stays there ("<plugin>:infeasibleStart"), and a pair with a nan gain never
moves: when a run ends with 'no_pair' and a value that is not finite stood
in the way, "<plugin>:nonFinitePair" names the first such variable and the
value."""

_OBJECTIVE = """\
The objective. With p the linear term, since res.gradient = p - Q @ res.alpha,
the objective p @ alpha - alpha @ Q @ alpha / 2 reached is

    0.5 * (p + res.gradient) @ res.alpha

with no Q and no further pass over the tensors; it holds for the symmetric Q
of Gram-matrix slices, and for any Q, to the rounding that res.gradient
carries from the run's updates. Its change over the call needs not even p:
for a symmetric Q it is res.objective_change, 0.5 * (res.alpha - alpha) @
(gradient + res.gradient), positive when the run improved the objective,
each term rounded and added in ascending order and the sum halved; a
variable left with the bits it had adds nothing. The changes of the calls
of a run continued in chunks add up to the whole run's, to rounding."""

_CONTINUING = """\
Continuing a solve. Call again with res.alpha as alpha and res.gradient as
gradient, the other inputs as before, and the run goes on where it stopped.
An iteration reads nothing but alpha, the gradient and whether it is the
call's first, so with tolerance=-inf k calls of m iterations each end with
res.alpha and res.gradient to the bit those of one call of k*m iterations,
also where the run stalls or cycles, whatever cache_mb, threads or
COUPLED_SMO_SIMD each call takes. What stays each call's own: iterations,
stop, max_top and the progress lines (counted from 0 in every call; once the
run has stalled or cycled, each later call ends again within five steps),
and objective_change, whose sum over the calls is the whole run's to
rounding only. A finite tolerance is never tested in a call's first
iteration: where one long run would stop on it in what is a later call's
first iteration, that call steps on, one step at least, past the point the
long run returns; and a call after one that ended with 'tolerance' steps on
from there. So continue while the last call ended with 'max_iterations' or
'time_limit'."""

_GUARANTEES = """\
Guarantees. Bits fixed: every sum runs in one stated order, every tie goes
to the lowest index and nothing is compiled into fused multiply-adds, so
the same inputs give the same bits on every run, on every processor, with
every variant of the sweeps and with every count of threads. The bits are
fixed for the bits of the inputs, not for "the same data": an input that
differs in its last bit (a tensor summed in another order, say) may take
another path and end at another point within the tolerance, in another
count of iterations and with other bits. No state survives from one call to
the next; no threads but those threads= asks for, which end before the call
returns; no files are read or written, and the only output besides the
result is the optional progress line; no input is ever written."""

_TENSORS = """\
The tensor from Gram matrices K1, ..., KN (each (S, S), over the C components
of sample 1, those of sample 2, ..., of sample B, then the B samples):

    T = np.stack([K1, ..., KN], axis=1)          # (S, N, S)

(np.stack(..., axis=2) would be (S, S, N), the wrong layout.) A float64
tensor in C order (NumPy's default, as np.stack gives it) or in Fortran order
(np.asfortranarray, or Octave's own layout) is read where it lies, with the
same bits either way. A tensor that is not contiguous, or the two tensors of
a coupled call when one is in C order and the other not (or beside a kernel
description), are copied once into Fortran order for the call.

In place of either tensor, independently, a kernel description: the kernel
computed from S points, coupled_smo.Kernel(points, kernels) or a dict with
the keys "points" and "kernels" (see help(coupled_smo.Kernel)). Its N is
then the count of its base kernels, which base_weights must hold; the call
gives the bits of the call with kernel_tensor(K) in that place.

Memory: a tensor holds S*N*S doubles, 8*N*S**2 bytes, where a description
holds its points only. With fixed weights, the base kernels summed into one
tensor, T1 = (T * w[None, :, None]).sum(axis=1, keepdims=True), passed with
base_weights=[1.0] give the same optimum to rounding (not always the same
bits: the sums run in another order) in 1/N of the memory."""

# The description form and its formulas, shared by Kernel and kernel_tensor.
_DESCRIPTION = """\
points   (S, d) float64, finite, d >= 1: the point of tensor row r is
         points[r]; the rows follow the tensor's order, component m of
         sample p (both from 1) at row C*(p-1) + m - 1, sample p at row
         B*C + p - 1 (counting from 0), so S = B*(C+1).
kernels  a list of N tuples (name, parameters...), one per base kernel in
         slice order:
           ("rbf", gamma)          exp(-gamma*||x - y||^2), gamma finite, > 0
           ("linear",)             x @ y
           ("poly", a, c, degree)  (a*(x @ y) + c)**degree, a and c finite,
                                   degree a whole number from 1 to 2**31 - 1

Element (r, k, c) of the tensor is base kernel k of points r and c. Every
sum runs over the features in ascending order from +0.0, adding each
rounded product or square (x_f - y_f)*(x_f - y_f) in turn; nothing is
fused. rbf is exp((-gamma)*s) by the package's own exponential, whose bits
are the same on every platform (it errs by less than 1 ulp: at most 0.85
ulp over the rbf range, measured against a correctly rounded reference), so
it differs from np.exp(-gamma*s) by the exponentials' roundings only. poly
is b = (a*s) + c raised by binary powering from the lowest bit: b**2 =
b*b, b**3 = b*(b*b), b**4 = (b*b)*(b*b), b**5 = b*((b*b)*(b*b)), b**6 =
(b*b)*((b*b)*(b*b)), b**7 = (b*(b*b))*((b*b)*(b*b)). Every element is
symmetric in its two points to the bit."""

KERNEL = """A kernel given by its points and base kernels, in place of a tensor.

    K = coupled_smo.Kernel(points, [("rbf", 0.5), ("rbf", 2.0), ("linear",)])

stands for the (S, N, S) tensor coupled_smo.kernel_tensor(K) in any
tensor's place of the four functions (primary_tensor and secondary_tensor
independently), with the same bits, without the tensor ever being made. A
dict {"points": points, "kernels": [...]} does as well. The fields are kept
as given and checked by the call that reads them:

""" + _DESCRIPTION + """

A bad description raises coupled_smo.Error before any work, with the
identifier "<function>:<reason>": badDescription (not a Kernel or a dict
with exactly those keys, kernels not a list of tuples, a name that is not a
str), notRealDouble (points complex or not numbers), badPoints (points not
(S, d)), noFeatures (d = 0), nonFinitePoint, unknownKernel (a name other
than "rbf", "linear" and "poly"), badKernelParameters (parameters that do
not fit the kind) and kernelCountMismatch (N differs from len(base_weights)
or from the other description's N)."""

KERNEL_TENSOR = """The (S, N, S) kernel tensor of a kernel description.

    T = coupled_smo.kernel_tensor(K)

K is a coupled_smo.Kernel or a dict with the keys "points" and "kernels"
(help(coupled_smo.Kernel)); T is a new float64 array in Fortran order, T[r,
k, c] base kernel k of points r and c, S = len(points), N = len(kernels).
Passed to the functions in a tensor's place, T gives the bits of K itself.

""" + _DESCRIPTION + """

A bad description raises coupled_smo.Error ("kernel_tensor:<reason>", the
reasons of help(coupled_smo.Kernel) but kernelCountMismatch), and a tensor
too large to allocate coupled_smo.OutOfMemoryError
("kernel_tensor:outOfMemory"). Ctrl-C stops the build between two columns
of the tensor with KeyboardInterrupt, as it stops a solve.

Example:

    >>> import numpy as np, coupled_smo
    >>> X = np.array([[0.0, 1.0], [1.0, 1.0], [2.0, 0.0]])
    >>> T = coupled_smo.kernel_tensor(coupled_smo.Kernel(X, [("linear",), ("poly", 1, 1, 2)]))
    >>> T.shape
    (3, 2, 3)
    >>> T[:, 0, :]
    array([[1., 1., 0.],
           [1., 2., 2.],
           [0., 2., 4.]])
    >>> float(T[1, 1, 2])
    9.0"""

_RULES = """\
Integer and boolean arrays are converted to float64 when that is exact;
complex, object, text and masked arrays raise ElementClassError (reason
notRealDouble), and a failed allocation OutOfMemoryError (a MemoryError
too). B, C and the integer scalars are truncated toward zero, as in Octave. A bad call raises coupled_smo.Error (a ValueError) whose identifier is
"<plugin>:<reason>", the one Octave raises, and whose message names the input
by its parameter name, with shapes as NumPy writes them. Ctrl-C raises
KeyboardInterrupt within a fraction of a second, on whichever thread the
call runs. The GIL is released while the call computes, so independent
calls run in parallel on threads, each with the bits it has alone; a call
reads its own copy of every input but the tensors and a Kernel's points
(read in place, as large as they are), so other threads may write into the
caller's other arrays meanwhile. No input is ever modified. The
sweeps run with
AVX-512 or AVX2 where the processor has them, with the same bits; the
environment variable COUPLED_SMO_SIMD (baseline, avx2 or avx512), read when a
call starts, forces one, and a variant the processor cannot run falls back
with a SolverWarning ("<plugin>:simdUnavailable")."""


_THREADS = """\
threads=k shares the work of each iteration over the variables among up
to k threads, the calling thread one of them: 1, the default, runs the call
on the calling thread alone, and 0 takes every free core. A call takes
fewer threads where more would not pay: one below 4000 variables, at most
one per 1500 variables (per 5000 with cache_mb), and never more than the
cores free as it starts, less one. Those are counted once, as the call
starts: right after a large matrix or vector product, the BLAS's own threads
can still be spinning and count as busy, and the call then runs on fewer
threads, or one, to its end. Ask for threads for one large solve at
a time, and leave them off where independent solves already run side by
side (a ThreadPoolExecutor, dask, several processes), which keep the cores
busy on their own. Every k gives the same bits of the result and of the
progress lines. The progress lines, Ctrl-C and
time_limit stay on the calling thread, the GIL is released for the whole
call however many threads it takes, and the other threads end with the
call. The environment variable COUPLED_SMO_THREADS, read when a call
starts, gives the k of a call without threads, and
COUPLED_SMO_THREADED_VARIABLES moves the 4000 (0 lets every size share
its work) and then runs exactly the k asked for, up to the usable cores,
for instance to see that a small problem gives the same bits threaded."""


def _usage(name, parameters, optimizer):
    words = list(parameters)
    words = [w + "," for w in words[:-1]] + [words[-1] + (", *, cache_mb=..., ...)" if optimizer else ")")]
    head = f"{'res' if optimizer else 'g'} = {name}("
    lines, line = [], head
    for word in words:
        if len(line) + len(word) > 76:
            lines.append(line.rstrip())
            line = " " * len(head)
        line += word + " "
    lines.append(line.rstrip())
    return "\n".join("    " + l for l in lines)


_OPTION_USE = """\
cache_mb=m lets the call keep the kernel entries it computes, in up to m
MiB: the diagonal of Q, each up candidate's entries with its group, and
whole columns of Q for the gradient update, the least recently used evicted
first. It changes no bit of the result or the progress lines, only the
time, and pays on long runs (a tight tolerance, many thousands of
iterations), where the same variables are chosen again and again. Give it
room for every column, 8*n**2 bytes, if you can; less still pays while it
holds the diagonal (8*n bytes), one row fragment per group (8 bytes per
member of the largest group, plus 12) and two columns (8*n + 12 bytes
each); a budget below the diagonal runs as without it, and so does a call
whose cache cannot be allocated.

print_every=k, with quiet = 0, prints only the lines whose iteration is a
multiple of k, and the run's last line, each exactly as the full run prints
it. It changes no bit of the result.

time_limit=s stops the run after the iteration in progress once s seconds
have passed, with stop 'time_limit'; the result has exactly the bits of the
same call with max_iterations = res.iterations, so it continues like any
other chunk. Ctrl-C throws a run's work away; this bounds a run and keeps
it."""


_CACHE = """\
cache_mb="auto" (in any case) sizes the kernel cache for you: room for
everything it can keep (every column of Q, a row fragment per variable and
the diagonal, about 8*n**2 bytes), but never more than the call's tensors
take, given or described (8*S**2*N bytes per tensor), nor more than 1 GiB,
plus 16 bytes per variable; a column is kept from its second use on, so the
many columns an early iteration uses once cost what they cost uncached. Like
any cache_mb it changes no bit of the result or the progress lines, only the
time: on every benchmark and real-data problem measured it ran 0.08 to 0.85
times the uncached time, from the first iterations on. None or 0 (the
default) computes every entry afresh."""


_NOT_READ = "any        never read: the optimizer's {0} may go here; None, or left out"


def docstring(name, inputs, optimizer, options, info_fields, parameters=None):
    parameters = list(parameters or inputs)
    parts = [
        f"{_SUMMARY.get(name, name)}\n\n{_CONVENTIONS}",
        "Usage:\n\n" + _usage(name, parameters, optimizer),
        _PROBLEM.get(name, ""),
        _KERNEL.get(name, ""),
        "Inputs, by position (as keywords by these names):\n\n" + "\n".join(
            f"    {k + 1:2d}  {p:<16} "
            f"{_MEANING.get(n, '') if n is not None else _NOT_READ.format(p)}"
            for k, (p, n) in enumerate(zip(parameters, inputs))),
    ]
    if optimizer:
        parts.append("Keyword options (the Octave plug-in's trailing name-value options; None "
                     "leaves one unset):\n\n" + "\n".join(
                         f"    {keyword:<16} ('{option}') {needs}"
                         for option, keyword, needs in options))
        parts.append(_OPTION_USE)
        parts.append(_CACHE)
        parts.append(_THREADS)
        parts.append("Result fields (attributes, and keys in this order):\n\n" + "\n".join(
            f"    {field:<16} {_FIELD.get(field, '')}"
            for field in ["alpha", *info_fields, *_SCIPY_FIELDS]))
        parts.append("Progress: with quiet = 0 each step writes a line to sys.stdout as it is "
                     "made,\n\n    smo_iter 41: 3 17 delta_obj -0.00000123456789012345 "
                     "max_top 0.001953\n\nthe iteration (from 0), the variables moved up and "
                     "down (0-based), the\nmodel's change of the objective and max_top before "
                     "the step.")
        parts += [_STOPS, _OBJECTIVE, _CONTINUING]
    parts += [_TENSORS, _RULES, _GUARANTEES, "Example:\n\n" + _EXAMPLE.get(name, "")]
    return "\n\n".join(p for p in parts if p)
