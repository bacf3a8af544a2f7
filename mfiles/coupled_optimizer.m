%COUPLED_OPTIMIZER  Grouped SMO solver on the coupled two-tensor kernel.
%
%   ALPHA_OUT = coupled_optimizer(PRIMARY_TENSOR, SECONDARY_TENSOR, ...
%       GROUP_INDEX, SAMPLE_INDEX, BLOCK_LABEL, COMPONENT_INDEX, ALPHA, ...
%       GRADIENT, LOWER_BOUND, UPPER_BOUND, BASE_WEIGHTS, B, C, GAMMA, ...
%       MAX_ITERATIONS, TOLERANCE, QUIET)
%   [ALPHA_OUT, INFO] = coupled_optimizer(...)
%
%   Improves ALPHA by sequential minimal optimisation for
%
%       maximise    p'*alpha - 1/2*alpha'*Q*alpha
%       subject to  LOWER_BOUND <= alpha <= UPPER_BOUND  and, for every
%                   group g, sum(alpha(GROUP_INDEX == g)) kept as it was,
%
%   and returns the optimised copy; the caller's ALPHA is not changed. p only
%   enters through GRADIENT, which must be p - Q*ALPHA at the starting point:
%   coupled_gradient computes it. Q is never stored: each entry is computed
%   from the two tensors when it is needed.
%
%   The tensors from Gram matrices. Each tensor holds one S x S Gram matrix
%   per base kernel over the same S = B*(C+1) points, in this order: the C
%   components of sample 1, those of sample 2, ..., of sample B, then the B
%   samples themselves. With K1, ..., KN the Gram matrices of the N base
%   kernels in that order,
%
%       T = permute(cat(3, K1, ..., KN), [1 3 2]);    % S x N x S
%
%   (cat(3, K1, ..., KN) alone is S x S x N, the wrong layout). SAMPLE_INDEX
%   and BASE_WEIGHTS must be columns, since their row counts are n and N:
%   pass si(:) and w(:). The other vectors may have any shape that holds
%   enough elements.
%
%   Kernel descriptions. In place of PRIMARY_TENSOR or SECONDARY_TENSOR, or
%   both, independently, a kernel given by S points and N base kernels,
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
%   Inputs, by position (arrays real double, scalars also logical or integer; n is the number of variables,
%   h = floor(n/2) the size of the first half):
%
%     1  PRIMARY_TENSOR    S x N x S  kernel tensor of the first half,
%                                     S = B*(C+1) (S x N*S is accepted too)
%     2  SECONDARY_TENSOR  S x N x S  kernel tensor of every pair, scaled
%                                     by 1/GAMMA (either tensor may be a
%                                     description)
%     3  GROUP_INDEX       n x 1      selection group of each variable,
%                                     whole numbers 1..2*B
%     4  SAMPLE_INDEX      n x 1      sample of each variable, 1..B. Must be
%                                     a column: its row count is n
%     5  BLOCK_LABEL       n x 1      variables whose labels differ do not
%                                     interact (their Q entry is 0)
%     6  COMPONENT_INDEX   n x 1      component of each variable, 1..C (read
%                                     for component-level variables only)
%     7  ALPHA             n x 1      starting point; ALPHA_OUT has its shape
%     8  GRADIENT          n x 1      p - Q*ALPHA at the starting point, as
%                                     coupled_gradient returns it
%     9  LOWER_BOUND       n x 1      lower bound of each variable
%    10  UPPER_BOUND       n x 1      upper bound of each variable
%    11  BASE_WEIGHTS      N x 1      weight of each base kernel (slice
%                                     TENSOR(:,k,:)); must be a column: its
%                                     row count is N
%    12  B                 scalar     number of samples (2*B groups)
%    13  C                 scalar     number of components per sample
%    14  GAMMA             scalar     nonzero; the secondary tensor is
%                                     multiplied by 1/GAMMA
%    15  MAX_ITERATIONS    scalar     iteration cap; 0 or less returns ALPHA
%    16  TOLERANCE         scalar     stop once max_top, the largest
%                                     violation of the optimality conditions,
%                                     falls below it (see "The tolerance")
%    17  QUIET             scalar     0 prints a progress line per iteration,
%                                     anything else prints nothing
%
%   Only the first n - h entries of SAMPLE_INDEX, BLOCK_LABEL and
%   COMPONENT_INDEX are read: variable v of the second half uses the tags at
%   v - h, so variables v and v + h address the same sample and component
%   (SAMPLE_INDEX still needs n rows; repeating the first half is usual).
%   B, C, MAX_ITERATIONS and QUIET are truncated toward zero (fix), so 2.9
%   acts as 2 and a QUIET of 0.5 prints; GAMMA and TOLERANCE are used as
%   given. Each scalar holds exactly one element. Inputs past the 17th are
%   ignored unless they are options ('CacheMB', 'PrintEvery', 'Threads' and
%   'TimeLimit', below).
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
%   The kernel. The variables form two halves, 1..h and h+1..n, and a
%   variable of the second half reads its tags at its position within the
%   half, i' = i - h (i' = i in the first half), so variables v and v + h
%   address the same sample and component. That position decides the
%   level, not the tags: i' = 1..B is sample-level, the rest of each half
%   component-level. The tags say what a variable addresses: with
%   pi = fix(SAMPLE_INDEX(i')) and qi = fix(COMPONENT_INDEX(i')) (read for
%   a component-level variable only), its sample's component rows of
%   either tensor are C*(pi-1)+m, m = 1..C, and its sample row B*C+pi. So
%   the variables run in the opposite order to the tensors' rows: in each
%   half sample-level first, where a tensor has the component rows first
%   and the sample rows last. The usual half of S variables has sample p at
%   position p and component m of sample p at B + C*(p-1) + m, its row
%   C*(p-1)+m. Over one tensor, with T = squeeze(PRIMARY_TENSOR(:,k,:)) or
%   the same slice of SECONDARY_TENSOR, the term of base kernel k for the
%   pair (i', j') is
%
%       i, j both sample-level:     sum over m = 1..C of T(C*(pi-1)+m, C*(pj-1)+m)
%       i sample-, j component-:    T(C*(pi-1)+qj, B*C+pj)
%       i component-, j sample-:    T(C*(pj-1)+qi, B*C+pi)
%       i, j both component-level:  T(B*C+pi, B*C+pj) if qi == qj, else 0
%
%   and the single-tensor entry K(i',j') is the sum over k = 1..N of
%   BASE_WEIGHTS(k) * term, or 0 when fix(BLOCK_LABEL(i')) ~=
%   fix(BLOCK_LABEL(j')); every sum runs in ascending order from +0, each
%   product rounded, the C elements of two sample-level variables summed
%   before their weight multiplies them, once (help grouped_optimizer, the
%   same rule over one tensor). With K1 and K2 that entry over
%   PRIMARY_TENSOR and SECONDARY_TENSOR,
%
%       Q(i,j) = K2(i',j') * (1/GAMMA) + K1(i,j)   when i <= h and j <= h,
%       Q(i,j) = K2(i',j') * (1/GAMMA)             otherwise,
%
%   with 1/GAMMA rounded once and multiplied, never divided. Q(j,i) reads
%   the transposed elements, so Q is symmetric where every slice is (Gram
%   matrices). Gram-matrix slices with non-negative weights and GAMMA > 0
%   make the problem convex.
%
%   Memory. Each tensor holds S*N*S doubles, the two 2*N*S^2. With the
%   usual n = 2*S variables (two halves of S), that is N*n^2/2, N/2 times a
%   dense n x n Q (1.5 times for N = 3). The kernel rule never reads C^2 of
%   every (C+1)^2 elements of a slice (25/36, about 69 %, for C = 5; see
%   help grouped_optimizer). With fixed weights, summing the base kernels of
%   each tensor into one,
%
%       P1 = sum(PRIMARY_TENSOR .* reshape(BASE_WEIGHTS, 1, []), 2);
%       S1 = sum(SECONDARY_TENSOR .* reshape(BASE_WEIGHTS, 1, []), 2);
%
%   and passing them with BASE_WEIGHTS = 1 gives the same optimum to
%   rounding (not always the same bits: the sums run in another order) in
%   1/N of the memory, a third for N = 3.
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
%       smo_iter 41: 3 17 delta_obj -0.00000123456789012345 max_top 0.001953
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
%   of any plug-in with the error coupled_optimizer:interrupted (and so on);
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
%       [a, info] = coupled_optimizer(P, S2, grp, si, bl, ci, alpha, g, ...
%                                     lb, ub, w, B, C, gam, 1000, -Inf, 1);
%       [a, info] = coupled_optimizer(P, S2, grp, si, bl, ci, a, info.gradient, ...
%                                     lb, ub, w, B, C, gam, 1000, -Inf, 1);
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
%   The two-call flow:
%
%       g = coupled_gradient(P, S2, si, bl, ci, alpha, p, [], [], w, B, C, gam);
%       a = coupled_optimizer(P, S2, grp, si, bl, ci, alpha, g, lb, ub, ...
%                             w, B, C, gam, max_it, tol, quiet);
%
%   The same arrays go to both calls in the same order: GROUP_INDEX is
%   inserted after the two tensors, the gradient takes the place of p, and
%   the bounds take the two places that coupled_gradient never reads.
%
%   The options may also come as one struct, the way MATLAB users pass
%   optimiser settings, its field names in any case:
%
%       opts.CacheMB = 64; opts.PrintEvery = 1000;
%       [a, info] = coupled_optimizer(..., quiet, opts);
%
%   Name-value pairs after the struct override its fields. A field that is
%   no option name gives the warning coupled_optimizer:unknownOption and is ignored.
%
%   Option 'Threads' (a name-value pair after QUIET, as 'CacheMB'):
%
%       a = coupled_optimizer(..., quiet, 'Threads', 4);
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
%       [a, info] = coupled_optimizer(..., quiet, 'TimeLimit', 60);
%
%   stops the run after the iteration in progress once that many seconds
%   have passed, with INFO.stop = 'time_limit'; the result has exactly the
%   bits of the same call with MAX_ITERATIONS = INFO.iterations, so it can
%   be continued in chunks. Ctrl-C throws a run's work away; this bounds a
%   run and keeps it. Inf, the default, sets no limit.
%
%   Option 'PrintEvery' (a name-value pair after QUIET, as 'CacheMB'):
%
%       a = coupled_optimizer(..., 0, 'PrintEvery', 1000);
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
%       a = coupled_optimizer(..., quiet, 'CacheMB', 64);
%       a = coupled_optimizer(..., quiet, 'CacheMB', 'auto');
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
%   per tag index (ceil(n/2) tag indices) of it go to the tags decoded once, which makes
%   every entry the cache does not hold cheaper to compute. Besides the
%   budget the call takes 24 bytes per variable while it runs. 0, the default, computes every
%   entry afresh; if the memory cannot be allocated the call runs without the
%   cache. Inputs after QUIET that do not start with an option name are
%   ignored, and a text among them that is no option name warns
%   (coupled_optimizer:unknownOption).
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
%       setenv('COUPLED_SMO_SIMD', 'baseline'); a0 = coupled_optimizer(...);
%       unsetenv('COUPLED_SMO_SIMD');           a1 = coupled_optimizer(...);
%
%   A variant the processor cannot run, or any other name, falls back to the
%   widest one it runs, with the warning coupled_optimizer:simdUnavailable. The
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
%   coupled_optimizer:<reason>, before any work; help coupled_smo_errors
%   lists every reason. The messages number arguments from 1, as the table
%   above does: "argument 12 (B)".
%
%   Example (one sample, one component, two variables in one group; then
%   Q = [3 2; 2 2], and the optimum is alpha = [0.5; 0.5]):
%
%       P  = reshape([1 0; 0 0], 2, 1, 2);    % S = 2, N = 1
%       S2 = reshape([2 0; 0 0], 2, 1, 2);
%       t = [1; 1];  alpha = [0; 1];  p = [0.5; 0];
%       g = coupled_gradient(P, S2, t, t, t, alpha, p, [], [], 1, 1, 1, 1);
%       [a, info] = coupled_optimizer(P, S2, [1; 1], t, t, t, alpha, g, ...
%                                     [0; 0], [1; 1], 1, 1, 1, 1, 1000, 1e-9, 1, ...
%                                     'CacheMB', 'auto')
%
%   See also coupled_gradient, grouped_optimizer, coupled_smo_errors,
%   coupled_smo_version.

function varargout = coupled_optimizer (varargin) %#ok<STOUT,INUSD>
  error ('coupled_optimizer:notBuilt', ...
         ['coupled_optimizer: the compiled plug-in is not on the path. ' ...
          'Build it with build_mex (or make build) and add its folder ' ...
          'to the path.']);
end

%!shared P, S2, t
%! P = reshape ([1 0; 0 0], 2, 1, 2);
%! S2 = reshape ([2 0; 0 0], 2, 1, 2);
%! t = [1; 1];

%!test
%! ## The example above: Q = [3 2; 2 2], optimum at [0.5; 0.5].
%! alpha = [0; 1];
%! g = coupled_gradient (P, S2, t, t, t, alpha, [0.5; 0], [], [], 1, 1, 1, 1);
%! [a, info] = coupled_optimizer (P, S2, t, t, t, t, alpha, g, [0; 0], t, 1, 1, 1, 1, 1000, 1e-12, 1);
%! assert (a, [0.5; 0.5], 1e-10);
%! assert (sum (a), 1, 1e-15);
%! assert (info.gradient, [0.5; 0] - [3 2; 2 2] * a, 1e-15);

%!test
%! ## The first step, by hand: i = 0 goes up, j = 1 goes down, d = 1/6.
%! alpha = [0; 1];
%! g = coupled_gradient (P, S2, t, t, t, alpha, [0.5; 0], [], [], 1, 1, 1, 1);
%! out = evalc ("a = coupled_optimizer (P, S2, t, t, t, t, alpha, g, [0; 0], t, 1, 1, 1, 1, 1, 0, 0);");
%! assert (a, [1/6; 5/6], 1e-15);
%! assert (strncmp (out, "smo_iter 0: 0 1 delta_obj ", 26));
%! assert (regexp (out, "max_top 0.500000\n$", "once") > 0);

%!test
%! ## GAMMA = 0.5 doubles the secondary part: Q = [5 4; 4 4]; B = 1.7
%! ## acts as 1 (two groups).
%! g = coupled_gradient (P, S2, t, t, t, [1; 0], [0; 0], [], [], 1, 1.7, 1, 0.5);
%! assert (g, [-5; -4]);
%! a = coupled_optimizer (P, S2, [1; 2], t, t, t, [1; 0], g, [0; 0], t, 1, 1.7, 1, 0.5, 100, 0, 1);
%! assert (a, [1; 0]);   # one variable per group: nothing can move

%!test
%! ## An empty problem gives the empty ALPHA back.
%! a = coupled_optimizer (P, S2, [], zeros (0, 1), [], [], zeros (0, 1), [], [], [], 1, 1, 1, 1, 10, 0, 0);
%! assert (size (a), [0, 1]);

%!error id=coupled_optimizer:tooFewInputs coupled_optimizer (1)

%!function Q = rule_of_the_help (name, T, si, bl, ci, w, B, C, n)
%!  ## Q(i,j), i and j = 1..n positions within a half, by the four cases
%!  ## that "help NAME" writes under "The kernel", each evaluated as written.
%!  text = get_help_text (name);
%!  rows = regexp (text, "\n\\s+(i[^:\n]*level|i [^:\n]*-):\\s+([^\n]+)", "tokens");
%!  assert (numel (rows), 4);
%!  for r = 1:4
%!    label = rows{r}{1};
%!    both = ! isempty (strfind (label, "both component"));
%!    sample_i = ! both && isempty (strfind (label, "i component"));
%!    sample_j = ! both && isempty (strfind (label, "j component"));
%!    expr{1 + 2 * sample_i + sample_j} = rows{r}{2};
%!  endfor
%!  Q = zeros (n);
%!  for i = 1:n
%!    for j = 1:n
%!      if fix (bl(i)) != fix (bl(j))
%!        continue;
%!      endif
%!      pi = fix (si(i));  pj = fix (si(j));  qi = fix (ci(i));  qj = fix (ci(j));
%!      written = expr{1 + 2 * (i <= B) + (j <= B)};
%!      entry = 0;
%!      for k = 1:numel (w)
%!        Tk = squeeze (T(:,k,:));
%!        term = rule_term (written, Tk, B, C, pi, pj, qi, qj);
%!        entry = entry + w(k) * term;
%!      endfor
%!      Q(i,j) = entry;
%!    endfor
%!  endfor
%!endfunction

%!function term = rule_term (written, T, B, C, pi, pj, qi, qj)
%!  summed = regexp (written, "^sum over m = 1\\.\\.C of (.*)$", "tokens", "once");
%!  guarded = regexp (written, "^(.*) if (.*), else 0$", "tokens", "once");
%!  if ! isempty (summed)
%!    term = 0;
%!    for m = 1:C
%!      term = term + eval (summed{1});
%!    endfor
%!  elseif ! isempty (guarded)
%!    term = 0;
%!    if eval (guarded{2})
%!      term = eval (guarded{1});
%!    endif
%!  else
%!    term = eval (written);
%!  endif
%!endfunction

%!test
%! ## The kernel rules written in this help and in grouped_optimizer's give,
%! ## to the bit, the columns -coupled_gradient (..., e_j, 0, ...) and
%! ## -grouped_gradient (..., e_j, 0, ...); then the objective and its change
%! ## as written above, from INFO, against p'*a - a'*Q*a/2 of that Q.
%! randn ("state", 11);  rand ("state", 11);
%! B = 3;  C = 2;  N = 2;  S = B * (C + 1);  n = 2 * S;  h = S;  gam = 3;
%! R1 = randn (S, N, S);  R2 = randn (S, N, S);  w = rand (N, 1) + 0.5;
%! si = [randperm(B)'; randi(B, h - B, 1)] + 0.7;  ci = randi (C, h, 1) + 0.2;
%! bl = 1 + (rand (h, 1) < 0.2);
%! si = [si; si];  ci = [ci; ci];  bl = [bl; bl];
%! G = rule_of_the_help ("grouped_optimizer", R1, si, bl, ci, w, B, C, S);
%! K1 = rule_of_the_help ("coupled_optimizer", R1, si, bl, ci, w, B, C, h);
%! K2 = rule_of_the_help ("coupled_optimizer", R2, si, bl, ci, w, B, C, h);
%! split = regexp (get_help_text ("coupled_optimizer"), "Q\\(i,j\\) = ([^\n]*?)\\s+when i <= h and j <= h,\\s+Q\\(i,j\\) = ([^\n]*?)\\s+otherwise", "tokens", "once");
%! split = regexprep (split, "(K\\d)\\(i',j'\\)", "$1(ip,jp)");
%! split = regexprep (split, "GAMMA", "gam");
%! Q = zeros (n);
%! for i = 1:n
%!   for j = 1:n
%!     ip = i - h * (i > h);  jp = j - h * (j > h);
%!     Q(i,j) = eval (split{2 - (i <= h && j <= h)});
%!   endfor
%! endfor
%! for j = 1:n
%!   e = zeros (n, 1);  e(j) = 1;
%!   assert (-coupled_gradient (R1, R2, si, bl, ci, e, zeros (n, 1), [], [], w, B, C, gam), Q(:,j));
%!   if j <= S
%!     assert (-grouped_gradient (R1, si(1:S), bl, ci, e(1:S), zeros (S, 1), [], [], w, B, C), G(:,j));
%!   endif
%! endfor
%! ## The objective of a run on symmetric tensors, whose Q is symmetric.
%! P1 = R1 + permute (R1, [3 2 1]);  P2 = R2 + permute (R2, [3 2 1]);
%! K1 = rule_of_the_help ("coupled_optimizer", P1, si, bl, ci, w, B, C, h);
%! K2 = rule_of_the_help ("coupled_optimizer", P2, si, bl, ci, w, B, C, h);
%! Q = kron (ones (2), K2 * (1 / gam)) + blkdiag (K1, zeros (h));
%! alpha = rand (n, 1);  p = randn (n, 1);  grp = [si(1:h); si(h+1:n) + B];
%! g = coupled_gradient (P1, P2, si, bl, ci, alpha, p, [], [], w, B, C, gam);
%! [a, info] = coupled_optimizer (P1, P2, grp, si, bl, ci, alpha, g, zeros (n, 1), ones (n, 1), w, B, C, gam, 30, -Inf, 1);
%! text = get_help_text ("coupled_optimizer");
%! eval ([regexp(text, "\n\\s+(f = [^\n]+)", "tokens", "once"){1}, ";"]);
%! assert (f, p' * a - a' * Q * a / 2, 1e-12 * abs (f));
%! change = regexp (text, "f\\(ALPHA_OUT\\) - f\\(ALPHA\\) = ([^\n]+)", "tokens", "once"){1};
%! [ALPHA_OUT, ALPHA, GRADIENT, INFO] = deal (a, alpha, g, info);
%! assert (eval (change), info.objective_change, 1e-12 * abs (info.objective_change));
%! assert (info.objective_change, f - (p' * alpha - alpha' * Q * alpha / 2), 1e-10 * abs (f));
