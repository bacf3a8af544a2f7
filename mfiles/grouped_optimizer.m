%GROUPED_OPTIMIZER  Grouped SMO solver on one kernel tensor, one group per sample.
%
%   ALPHA_OUT = grouped_optimizer(TENSOR, SAMPLE_INDEX, BLOCK_LABEL, ...
%       COMPONENT_INDEX, ALPHA, GRADIENT, LOWER_BOUND, UPPER_BOUND, ...
%       BASE_WEIGHTS, B, C, MAX_ITERATIONS, TOLERANCE, QUIET)
%   [ALPHA_OUT, INFO] = grouped_optimizer(...)
%
%   Improves ALPHA by sequential minimal optimisation for
%
%       maximise    p'*alpha - 1/2*alpha'*Q*alpha
%       subject to  LOWER_BOUND <= alpha <= UPPER_BOUND  and, for every
%                   sample s, sum(alpha(SAMPLE_INDEX == s)) kept as it was,
%
%   and returns the optimised copy; the caller's ALPHA is not changed. p only
%   enters through GRADIENT, which must be p - Q*ALPHA at the starting point:
%   grouped_gradient computes it. Q is never stored: each entry is computed
%   from TENSOR when it is needed.
%
%   The tensor from Gram matrices. TENSOR holds one S x S Gram matrix per
%   base kernel over S = B*(C+1) points, in this order: the C components of
%   sample 1, those of sample 2, ..., of sample B, then the B samples
%   themselves. With K1, ..., KN the Gram matrices of the N base kernels in
%   that order,
%
%       T = permute(cat(3, K1, ..., KN), [1 3 2]);    % S x N x S
%
%   (cat(3, K1, ..., KN) alone is S x S x N, the wrong layout; for N = 1 the
%   Gram matrix itself will do). SAMPLE_INDEX and BASE_WEIGHTS must be
%   columns, since their row counts are n and N: pass si(:) and w(:). The
%   other vectors may have any shape that holds enough elements.
%
%   Kernel descriptions. In place of TENSOR, a kernel given by S points and
%   N base kernels,
%
%       K = struct('points', X, 'kernels', {{'rbf', 0.5; 'rbf', 2; 'linear', []}});
%
%   X is S x d, row r the point of tensor row r; each row of the N x 2 cell
%   is a name and its parameters: 'rbf', gamma is exp(-gamma*||x - y||^2)
%   (gamma finite, > 0), 'linear', [] is x*y', 'poly', [a, c, degree] is
%   (a*x*y' + c)^degree (a and c finite, degree a whole number >= 1). N is
%   then size(K.kernels, 1), which BASE_WEIGHTS must hold. The call gives
%   the bits of the call with kernel_tensor(K), the tensor K stands for,
%   without making it; help kernel_tensor gives the order of the sums and
%   powers and the error of the exponential.
%
%   Inputs, by position (arrays real double, scalars also logical or integer; n is the number of variables):
%
%     1  TENSOR           S x N x S  the kernel tensor, S = B*(C+1): slice
%                                    TENSOR(:,k,:) is base kernel k (S x N*S
%                                    is accepted too), or a description
%     2  SAMPLE_INDEX     n x 1      sample of each variable, whole numbers
%                                    1..B; also its selection group. Must be
%                                    a column: its row count is n
%     3  BLOCK_LABEL      n x 1      variables whose labels differ do not
%                                    interact (their Q entry is 0)
%     4  COMPONENT_INDEX  n x 1      component of each variable, 1..C (read
%                                    for component-level variables only)
%     5  ALPHA            n x 1      starting point; ALPHA_OUT has its shape
%     6  GRADIENT         n x 1      p - Q*ALPHA at the starting point, as
%                                    grouped_gradient returns it
%     7  LOWER_BOUND      n x 1      lower bound of each variable
%     8  UPPER_BOUND      n x 1      upper bound of each variable
%     9  BASE_WEIGHTS     N x 1      weight of each base kernel; must be a
%                                    column: its row count is N
%    10  B                scalar     number of samples (and of groups)
%    11  C                scalar     number of components per sample
%    12  MAX_ITERATIONS   scalar     iteration cap; 0 or less returns ALPHA
%    13  TOLERANCE        scalar     stop once max_top, the largest
%                                    violation of the optimality conditions,
%                                    falls below it (see "The tolerance")
%    14  QUIET            scalar     0 prints a progress line per iteration,
%                                    anything else prints nothing
%
%   B, C, MAX_ITERATIONS and QUIET are truncated toward zero (fix), so 2.9
%   acts as 2 and a QUIET of 0.5 prints. Tag values are truncated as well.
%   Each scalar holds exactly one element. Inputs past the 14th are ignored
%   unless they are options ('CacheMB', 'PrintEvery', 'Threads' and 'TimeLimit',
%   below).
%
%   Outputs:
%
%     ALPHA_OUT  the optimised copy of ALPHA, same size.
%     INFO       how the run went, a struct (optional; asking for it changes
%                no bit of ALPHA_OUT and no printed line):
%                  iterations  the steps taken, which is the number of
%                              progress lines a run with QUIET = 0 prints
%                  stop        why the run ended: 'tolerance', 'no_pair',
%                              'max_iterations', 'stalled', 'cycled' or
%                              'time_limit' (see "How a run ends")
%                  max_top     the last step's max_top as a double (the
%                              progress line shows 6 decimals); NaN when
%                              no step was taken
%                  gradient    n x 1, the gradient p - Q*ALPHA_OUT at the
%                              returned point
%                  violation   the max_top of ALPHA_OUT itself, by the same
%                              rule from INFO.gradient (see "The
%                              tolerance"); -999999999999 when no group
%                              has a pair
%                  group_multiplier  one per group up to the largest in
%                              use: the multiplier of its sum constraint
%                              (see "Group multipliers")
%                  objective_change  the objective's gain over the call,
%                              1/2*(ALPHA_OUT - ALPHA)'*(GRADIENT +
%                              INFO.gradient) (see "The objective from
%                              what the caller holds")
%
%   The objective from what the caller holds. Since INFO.gradient is
%   p - Q*ALPHA_OUT,
%
%       p'*ALPHA_OUT - 1/2*ALPHA_OUT'*Q*ALPHA_OUT
%           = 1/2*(p + INFO.gradient)'*ALPHA_OUT
%
%   so the objective reached needs neither Q nor another pass over the
%   tensor; with [a, info] the outputs and p the linear term,
%
%       f = (p + info.gradient)' * a / 2
%
%   It holds for the symmetric Q
%   of Gram-matrix slices (and, as alpha'*Q'*alpha = alpha'*Q*alpha, for any
%   Q), to the rounding that INFO.gradient carries from the run's updates.
%   Its change over the call needs not even p: for a symmetric Q,
%
%       f(ALPHA_OUT) - f(ALPHA) = 1/2*(ALPHA_OUT - ALPHA)'*(GRADIENT + INFO.gradient)
%
%   which is INFO.objective_change, positive when the run improved the
%   objective: each term (ALPHA_OUT(t) - ALPHA(t))*(GRADIENT(t) +
%   INFO.gradient(t)) is rounded and added in ascending t, the sum then
%   halved; a variable left with the bits it had adds nothing. The changes
%   of the calls of a run continued in chunks (below) add up to the whole
%   run's change, to rounding.
%
%   The kernel. The position of a variable decides its level, not its
%   tags: variables 1..B are sample-level, variables B+1..n
%   component-level. The tags only say what a variable addresses: with
%   pi = fix(SAMPLE_INDEX(i)) and qi = fix(COMPONENT_INDEX(i)) (read for a
%   component-level variable only), its sample's component rows of TENSOR
%   are C*(pi-1)+m, m = 1..C, and its sample row B*C+pi. So the variables
%   run in the opposite order to the tensor's rows: sample-level first,
%   where the tensor has the component rows first and the sample rows last.
%   With one variable per tensor row (n = S), sample p is at position p and
%   component m of sample p at position B + C*(p-1) + m, its row
%   C*(p-1)+m. Writing T = squeeze(TENSOR(:,k,:)), the term of base kernel
%   k for the pair (i, j) is
%
%       i, j both sample-level:     sum over m = 1..C of T(C*(pi-1)+m, C*(pj-1)+m)
%       i sample-, j component-:    T(C*(pi-1)+qj, B*C+pj)
%       i component-, j sample-:    T(C*(pj-1)+qi, B*C+pi)
%       i, j both component-level:  T(B*C+pi, B*C+pj) if qi == qj, else 0
%
%   and Q(i,j) = sum over k = 1..N of BASE_WEIGHTS(k) * term, or 0 when
%   fix(BLOCK_LABEL(i)) ~= fix(BLOCK_LABEL(j)), and then nothing else is
%   read. Every sum runs in ascending order from +0, each product rounded:
%   the C elements of two sample-level variables are summed before their
%   weight multiplies them, once, and the N weighted terms are added for
%   k = 1..N. Q(j,i) reads the transposed elements, so Q is symmetric where
%   every slice is (Gram matrices); a sample-level and a component-level
%   variable read the same element either way round. Gram-matrix slices
%   with non-negative weights make the problem convex.
%
%   Memory. TENSOR holds S*N*S doubles. With one variable per tensor row
%   (n = S), that is N*n^2, N times a dense n x n Q. The rule above reads
%   no element whose row and column are components of different numbers
%   (m and m', of any samples), nor one whose row is a sample and column a
%   component: C^2 of every (C+1)^2 elements of a slice are never read
%   (25/36, about 69 %, for C = 5). With fixed weights, summing the base
%   kernels into one tensor,
%
%       T1 = sum(TENSOR .* reshape(BASE_WEIGHTS, 1, []), 2);   % S x 1 x S
%
%   and passing it with BASE_WEIGHTS = 1 gives the same optimum to rounding
%   (not always the same bits: the sums run in another order) in 1/N of the
%   memory, a third for N = 3.
%
%   The method. Each iteration finds, in every group, the variable that may
%   still increase with the largest gradient and its best partner that may
%   decrease (second-order choice), steps the group with the best gain by a
%   clipped Newton step that moves the pair by +d and -d (so every group sum
%   stays), prints the progress line and updates the gradient.
%
%   How a run ends (INFO.stop):
%
%     'tolerance'       after a step, not the first, whose max_top was
%                       below TOLERANCE
%     'no_pair'         no group has a pair that can move: in every group,
%                       no variable that may increase has a larger gradient
%                       than one that may decrease (this iteration prints
%                       nothing), or no such pair had a usable gain. When a
%                       gradient or a kernel entry that is not finite stood
%                       in the way, the warning <plugin>:nonFinitePair
%                       names it (see "Values that are not finite")
%     'stalled'         a step, not the first, left every bit of alpha and
%                       of the gradient as it was: every later iteration
%                       would repeat it exactly, so the result has the bits
%                       of the run to the cap, without the repeated lines
%     'cycled'          a step, with the one before it, returned alpha and
%                       the gradient to the bits of two iterations before:
%                       the run would alternate between two states for
%                       ever (a solved problem with TOLERANCE 0 often ends
%                       so), so the result has the bits of the run to the
%                       cap (which of the two states depends on the parity
%                       of the iterations left), without the repeated lines
%     'max_iterations'  after MAX_ITERATIONS steps
%     'time_limit'      the 'TimeLimit' passed (see below): the result has
%                       the bits of the same call with MAX_ITERATIONS =
%                       INFO.iterations, so it continues like any other run
%
%   The tolerance. max_top is the largest violation over the groups,
%   max(g(up)) - min(g(down)) with g the gradient, up the group's variables
%   that may increase and down those that may decrease; it is measured
%   before the iteration's step. So the stop compares the violation before
%   the last step (INFO.max_top), not that of ALPHA_OUT itself, which
%   INFO.violation gives: the last step can leave it above TOLERANCE, even
%   above INFO.max_top. A TOLERANCE of -Inf (or NaN) never stops.
%
%   The solver's infinity is the finite 999999999999 (10^12 - 1): a
%   variable whose gradient is at or below -999999999999 is never taken as
%   the one to increase (the warning <plugin>:gradientOutOfRange says so),
%   and a start outside the bounds stays where it is (the warning
%   <plugin>:infeasibleStart). A problem shifted by so large a constant can
%   stop at once with 'no_pair' where a pair could move: shift it back, since
%   only the differences of the gradients within a group matter.
%
%   Values that are not finite. A pair with a NaN gain never moves, so NaN
%   in a weight, a tensor entry or the gradient can end a run with
%   'no_pair', alpha as it was. When a run ends with 'no_pair', the warning
%   <plugin>:nonFinitePair names the first variable, in ascending order, of
%   a group holding a variable that may increase and another that may
%   decrease, whose gradient at ALPHA_OUT is not finite, or whose pair with
%   its group's candidate to increase (a larger gradient) has Q(t,t),
%   Q(i,i) or Q(i,t) not finite, with the value. A 'no_pair' stop at a point
%   that meets the optimality conditions, or where no variable can move
%   (every one at a bound it cannot leave), never warns. Other stops are
%   not looked at.
%
%   Group multipliers (INFO.group_multiplier). With g = INFO.gradient, at
%   an optimum every free variable of group k (strictly inside its bounds)
%   has g = m(k), one at its lower bound g <= m(k), one at its upper bound
%   g >= m(k). So m(k) is the mean of g over the group's free variables;
%   where none is free, the midpoint of [largest g at a lower bound,
%   smallest g at an upper bound], or its one finite end; NaN for a group
%   with no variable whose bounds differ. It is the offset of the group
%   when predicting with the solution.
%
%   Progress line, one per iteration that takes a step when fix(QUIET) == 0:
%
%       smo_iter 0: 0 1 delta_obj -1.12500000000000000000 max_top 3.000000
%
%   the iteration (counted from 0); the variable that went up and the one that
%   went down, as 0-based indices (ALPHA_OUT(i+1) and ALPHA_OUT(j+1));
%   delta_obj; and max_top, measured before the step. max_top falling
%   toward 0 means the run is converging. delta_obj is the change of
%   1/2*alpha'*Q*alpha - p'*alpha that the step's model predicts, negative
%   for an improving step: d^2*Z + d*(g(j) - g(i)) with the solver's
%   curvature Z = (Q(j,j) + Q(i,i) - Q(i,j))/2. It is not the exact change
%   of the objective, whose curvature has Q(i,j) + Q(j,i) in that place, so
%   the delta_obj values do not add up to the objective's change.
%
%   An indefinite Q. The solver does not check convexity, and a pair of
%   zero or negative curvature still gets its step, clipped to the bounds.
%   A pair that stalls (its step changes no bit) ends the run as 'stalled'.
%   A run that alternates between two states ends as 'cycled'. A run that
%   cycles through more states, or whose alpha grows without bound
%   (infinite bounds with an indefinite Q), runs to MAX_ITERATIONS: give a
%   finite MAX_ITERATIONS or a 'TimeLimit', or stop the call with Ctrl-C. Ctrl-C stops a call
%   of any plug-in with the error grouped_optimizer:interrupted (and so on);
%   the call returns nothing and the workspace stays as it was.
%
%   Continuing a solve. Call again with ALPHA_OUT as ALPHA and INFO.gradient
%   as GRADIENT, the other inputs as before, and the run goes on where it
%   stopped. An iteration reads nothing but alpha, the gradient and whether
%   it is the call's first, so with TOLERANCE = -Inf k calls of m
%   iterations each end with ALPHA_OUT and INFO.gradient to the bit those
%   of one call of k*m iterations, also where the run stalls or cycles
%   (those stops keep the bits of the run to the cap), whatever 'CacheMB',
%   'Threads' or COUPLED_SMO_SIMD each call takes:
%
%       [a, info] = grouped_optimizer(T, si, bl, ci, alpha, g, lb, ub, ...
%                                     w, B, C, 1000, -Inf, 1);
%       [a, info] = grouped_optimizer(T, si, bl, ci, a, info.gradient, lb, ub, ...
%                                     w, B, C, 1000, -Inf, 1);
%
%   What stays each call's own: INFO.iterations, INFO.stop, INFO.max_top and
%   the progress lines (counted from 0 in every call; once the run has
%   stalled or cycled, each later call ends again within five steps), and
%   INFO.objective_change, whose sum over the calls is the whole run's to
%   rounding only. A finite TOLERANCE is never tested in a call's first
%   iteration: where one long run would stop on it in what is a later call's
%   first iteration, that call steps on, one step at least, past the point
%   the long run returns; and a call after one that ended with 'tolerance'
%   steps on from there. So continue while the last call ended with
%   'max_iterations' or 'time_limit'; 'TimeLimit' stops a call so that it
%   continues as any other chunk.
%
%   The two-call flow. grouped_gradient takes the same arrays in the same
%   order, p in the gradient's place and the bounds' places not read:
%
%       g = grouped_gradient(T, si, bl, ci, alpha, p, [], [], w, B, C);
%       a = grouped_optimizer(T, si, bl, ci, alpha, g, lb, ub, w, B, C, ...
%                             max_it, tol, quiet);
%
%   The options may also come as one struct, the way MATLAB users pass
%   optimiser settings, its field names in any case:
%
%       opts.CacheMB = 64; opts.PrintEvery = 1000;
%       [a, info] = grouped_optimizer(..., quiet, opts);
%
%   Name-value pairs after the struct override its fields. A field that is
%   no option name gives the warning grouped_optimizer:unknownOption and is ignored.
%
%   Option 'Threads' (a name-value pair after QUIET, as 'CacheMB'):
%
%       a = grouped_optimizer(..., quiet, 'Threads', 4);
%
%   shares the work of each iteration over the variables among up to K
%   threads, the calling thread one of them. K is a whole number from 0 up:
%   1, the default, runs the call on the calling thread alone; 0 takes
%   every free core. A call takes fewer threads where more would not pay:
%   one below 4000 variables, at most one per 1500 variables (per 5000
%   with 'CacheMB'), and never more than the cores free as it starts, less
%   one. Those are counted once, as the call starts: right after a large
%   matrix or vector product, the BLAS's own threads can still be spinning
%   and count as busy, and the call then runs on fewer threads, or one, to
%   its end. Ask for threads for one large solve at a time, and leave them off
%   where the process already runs independent solves side by side (a
%   parfor, several Octave processes), which keep the cores busy on their
%   own. Every K gives the same bits of ALPHA_OUT, INFO and the progress
%   lines.
%   The progress lines, Ctrl-C and 'TimeLimit' stay on the calling thread,
%   and the other threads end with the call. The environment variable
%   COUPLED_SMO_THREADS, read when a call starts, gives the K of a call
%   without 'Threads', and COUPLED_SMO_THREADED_VARIABLES moves the 4000
%   (0 lets every size share its work) and then runs exactly the K asked
%   for, up to the usable cores, for instance to see that a small problem
%   gives the same bits threaded.
%
%   Option 'TimeLimit' (a name-value pair after QUIET, as 'CacheMB'):
%
%       [a, info] = grouped_optimizer(..., quiet, 'TimeLimit', 60);
%
%   stops the run after the iteration in progress once that many seconds
%   have passed, with INFO.stop = 'time_limit'; the result has exactly the
%   bits of the same call with MAX_ITERATIONS = INFO.iterations, so it can
%   be continued in chunks. Ctrl-C throws a run's work away; this bounds a
%   run and keeps it. Inf, the default, sets no limit.
%
%   Option 'PrintEvery' (a name-value pair after QUIET, as 'CacheMB'):
%
%       a = grouped_optimizer(..., 0, 'PrintEvery', 1000);
%
%   with QUIET = 0 prints only the progress lines of the iterations whose
%   number (the one after smo_iter) is a multiple of K, and the run's last
%   line, each exactly as the full run prints it: the first line, every
%   K-th and the last. K is a whole number from 1 up; 1, the default,
%   prints every line, and Inf only the first and the last. It changes no
%   bit of ALPHA_OUT or INFO.
%
%   Option 'CacheMB' (a name-value pair after QUIET, the name in any case):
%
%       a = grouped_optimizer(..., quiet, 'CacheMB', 64);
%       a = grouped_optimizer(..., quiet, 'CacheMB', 'auto');
%
%   lets the call keep the kernel entries it computes, in up to that many
%   MiB: the diagonal of Q, each up candidate's entries with the variables of
%   its group, and whole columns of Q for the gradient update, evicting the
%   least recently used. It changes no bit of ALPHA_OUT, INFO or the progress
%   lines. It pays on long runs (a tight TOLERANCE, many thousands of
%   iterations), where the same variables are chosen again and again: with a
%   budget that holds every column, 8*n^2 bytes (25 MiB for n = 1800), the
%   late iterations ran several times faster on the benchmark problems, and
%   the first thousand faster on three of the four (not where each entry
%   reads a single element of the tensor); docs/performance.md has the
%   figures.
%   Less still pays while it holds the diagonal (8*n bytes), one row
%   fragment per group (8 bytes per member of the largest group, plus 12)
%   and two columns (8*n + 12 bytes each), though by less. A
%   budget that cannot hold the diagonal runs as without it. When the rest
%   of the budget still holds every kind of entry the whole would, 20 bytes
%   per tag index (n tag indices) of it go to the tags decoded once, which makes
%   every entry the cache does not hold cheaper to compute. Besides the
%   budget the call takes 24 bytes per variable while it runs. 0, the default, computes every
%   entry afresh; if the memory cannot be allocated the call runs without the
%   cache. Inputs after QUIET that do not start with an option name are
%   ignored, and a text among them that is no option name warns
%   (grouped_optimizer:unknownOption).
%
%   'CacheMB', 'auto' (the word in any case) sizes the cache for you: room
%   for everything it can keep (every column of Q, a row fragment per
%   variable and the diagonal, about 8*n^2 bytes), but never more than the
%   call's tensors take, given or described (8*S^2*N bytes per tensor), nor
%   more than 1 GiB, plus 16 bytes per variable; and it keeps a column from
%   its second use on, so that the many columns an early iteration uses once
%   cost what they cost uncached. Like any budget it changes no bit of
%   ALPHA_OUT, INFO or the progress lines, only the time: on every benchmark
%   and real-data problem measured it took less time than uncached, from
%   the first iterations on (docs/performance.md has the figures).
%
%   Vector width: the sweeps over the variables run with AVX-512 or AVX2
%   where the processor has them (one build carries every variant) and with
%   the x86-64 baseline elsewhere; every variant gives the same bits. The
%   environment variable COUPLED_SMO_SIMD (baseline, avx2 or avx512), read
%   when a call starts, forces one, for instance to see that every variant
%   gives the same result:
%
%       setenv('COUPLED_SMO_SIMD', 'baseline'); a0 = grouped_optimizer(...);
%       unsetenv('COUPLED_SMO_SIMD');           a1 = grouped_optimizer(...);
%
%   A variant the processor cannot run, or any other name, falls back to the
%   widest one it runs, with the warning grouped_optimizer:simdUnavailable. The
%   vectorised sweeps take 12 to 20 bytes per variable while the call runs;
%   with groups so uneven that their order of the variables would need more
%   than twice the variables' slots, and in builds with Visual C++, the
%   baseline sweeps run.
%
%   Guarantees. Bits fixed: every sum runs in one stated order, every tie
%   goes to the lowest index and nothing is compiled into fused
%   multiply-adds, so the same inputs give the same bits on every run, on
%   every processor, with every variant of the sweeps (COUPLED_SMO_SIMD)
%   and with every count of threads. The bits are fixed for the bits of
%   the inputs, not for "the same data": an input that differs in its last
%   bit (a tensor summed in another order, say) may take another path and
%   end at another point within the tolerance, in another count of
%   iterations and with other bits. No state: nothing survives from one
%   call to the next. No threads but those 'Threads' asks for, which end
%   before the call returns. No files: nothing is read or written, and the
%   only output besides the result is the optional progress line. Inputs
%   never written: ALPHA_OUT and INFO are new arrays, and the caller's
%   ALPHA and GRADIENT stay as they were.
%
%   Errors: invalid inputs raise errors whose identifiers have the form
%   grouped_optimizer:<reason>, before any work; help coupled_smo_errors
%   lists every reason. The messages number arguments from 1, as the table
%   above does: "argument 10 (B)".
%
%   Example (one sample with one component, so two variables in one group:
%   Q = [3 2; 2 3]; the run stops when no pair can move):
%
%       T = reshape([3 2; 2 3], 2, 1, 2);     % S = 2, N = 1
%       g = grouped_gradient(T, [1;1], [1;1], [1;1], [0;1], [2;0], ...
%                            [], [], 1, 1, 1)
%       % g = [0; -3]
%       [a, info] = grouped_optimizer(T, [1;1], [1;1], [1;1], [0;1], g, ...
%                                     [0;0], [1;1], 1, 1, 1, 10, 0.5, 0, ...
%                                     'CacheMB', 'auto')
%       % prints  smo_iter 0: 0 1 delta_obj -1.125... max_top 3.000000
%       %         smo_iter 1: 0 1 delta_obj -0.25...  max_top 1.500000
%       % a = [1; 0]; info.iterations = 2, info.stop = 'no_pair'
%
%   See also grouped_gradient, coupled_optimizer, coupled_smo_errors,
%   coupled_smo_version.

function varargout = grouped_optimizer (varargin) %#ok<STOUT,INUSD>
  error ('grouped_optimizer:notBuilt', ...
         ['grouped_optimizer: the compiled plug-in is not on the path. ' ...
          'Build it with build_mex (or make build) and add its folder ' ...
          'to the path.']);
end

%!shared T, one
%! T = reshape ([3 2; 2 3], 2, 1, 2);
%! one = [1; 1];

%!test
%! ## The two steps of a hand-computed run, then no pair is left.
%! out = evalc ("a = grouped_optimizer (T, one, one, one, [0;1], [0;-3], [0;0], one, 1, 1, 1, 10, 0.5, 0);");
%! assert (a, [1; 0]);
%! lines = strsplit (strtrim (out), "\n");
%! assert (lines, {"smo_iter 0: 0 1 delta_obj -1.12500000000000000000 max_top 3.000000", ...
%!                 "smo_iter 1: 0 1 delta_obj -0.25000000000000000000 max_top 1.500000"});

%!test
%! ## 'CacheMB' changes no bit of the result or the printed lines.
%! plain = evalc ("a = grouped_optimizer (T, one, one, one, [0;1], [0;-3], [0;0], one, 1, 1, 1, 10, 0.5, 0);");
%! cached = evalc ("b = grouped_optimizer (T, one, one, one, [0;1], [0;-3], [0;0], one, 1, 1, 1, 10, 0.5, 0, 'CacheMB', 1);");
%! assert (cached, plain);
%! assert (b, a);

%!error id=grouped_optimizer:badOption grouped_optimizer (T, one, one, one, [0;1], [0;-3], [0;0], one, 1, 1, 1, 10, 0.5, 1, "CacheMB", -1)

%!test
%! ## INFO of the example: two steps, then no pair; its gradient is the one
%! ## at the result, where no group has a pair (violation -999999999999) and
%! ## the one group, its variables at their upper and lower bounds, has the
%! ## multiplier midway between their gradients.
%! [a, info] = grouped_optimizer (T, one, one, one, [0;1], [0;-3], [0;0], one, 1, 1, 1, 10, 0.5, 1);
%! assert (info, struct ("iterations", 2, "stop", "no_pair", "max_top", 1.5, "gradient", [-1; -2], ...
%!                       "violation", -999999999999, "group_multiplier", -1.5, ...
%!                       "objective_change", 2));

%!test
%! ## A tolerance of 2 ends the run in iteration 1, with its step applied;
%! ## INFO.gradient includes that step's update.
%! [a, info] = grouped_optimizer (T, one, one, one, [0;1], [0;-3], [0;0], one, 1, 1, 1, 10, 2, 1);
%! assert (a, [1; 0]);
%! assert ({info.stop, info.iterations, info.gradient}, {"tolerance", 2, [-1; -2]});

%!test
%! ## No iteration: ALPHA comes back as it was, shape included, and the
%! ## caller's arrays are not written.
%! alpha = [0, 1];
%! gradient = [0; -3];
%! for cap = [0, -3, 0.9]
%!   out = evalc ("a = grouped_optimizer (T, one, one, one, alpha, gradient, [0;0], one, 1, 1, 1, cap, 0, 0);");
%!   assert (a, alpha);
%!   assert (out, "");
%! endfor
%! a = grouped_optimizer (T, one, one, one, alpha, gradient, [0;0], one, 1, 1, 1, 10, 0, 1);
%! assert (size (a), [1, 2]);
%! assert (alpha, [0, 1]);
%! assert (gradient, [0; -3]);

%!error id=grouped_optimizer:tooFewInputs grouped_optimizer (1)
