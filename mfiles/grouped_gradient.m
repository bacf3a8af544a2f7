%GROUPED_GRADIENT  Starting gradient p - Q*alpha for the single-tensor kernel.
%
%   G = grouped_gradient(TENSOR, SAMPLE_INDEX, BLOCK_LABEL, COMPONENT_INDEX, ...
%       ALPHA, LINEAR_TERM, [], [], BASE_WEIGHTS, B, C)
%
%   Returns G = LINEAR_TERM - Q*ALPHA, where Q is the kernel matrix of
%   grouped_optimizer (help grouped_optimizer), as an n x 1 column. G is the
%   GRADIENT input that grouped_optimizer expects for the problem
%
%       maximise    p'*alpha - 1/2*alpha'*Q*alpha,  p = LINEAR_TERM,
%       subject to  box bounds and fixed per-sample sums.
%
%   The kernel in brief (help grouped_optimizer, "The kernel", gives the
%   rule in full). The position of a variable decides its level: 1..B are
%   sample-level, the rest component-level; the tags say which sample and
%   component it addresses. So the variables run in the opposite order to
%   the tensor's rows: sample-level first, where the tensor has the
%   component rows first (C*(p-1)+m, component m of sample p) and the
%   sample rows last (B*C+p). An entry is the sum over the base kernels of
%   BASE_WEIGHTS(k) times one element of slice k (for two sample-level
%   variables, the sum of C elements), or 0 where the block labels differ,
%   or where two component-level variables address different components.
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
%     2  SAMPLE_INDEX     n x 1      sample of each variable, 1..B. Must be
%                                    a column: its row count is n
%     3  BLOCK_LABEL      n x 1      variables whose labels differ do not
%                                    interact (their Q entry is 0)
%     4  COMPONENT_INDEX  n x 1      component of each variable, 1..C (read
%                                    for component-level variables only)
%     5  ALPHA            n x 1      the point at which the gradient is taken
%     6  LINEAR_TERM      n x 1      p, the linear term of the objective
%     7  (not read)       any        the place of grouped_optimizer's
%                                    LOWER_BOUND; pass it or []
%     8  (not read)       any        the place of its UPPER_BOUND
%     9  BASE_WEIGHTS     N x 1      weight of each base kernel; must be a
%                                    column: its row count is N
%    10  B                scalar     number of samples
%    11  C                scalar     number of components per sample
%
%   All 11 inputs must be given. B and C are truncated toward zero (fix), and
%   tag values are truncated as well. Each scalar holds exactly one element.
%
%   Output: G, a new n x 1 matrix; G(i) = LINEAR_TERM(i) - sum over j of
%   Q(i,j)*ALPHA(j), the products subtracted one by one for j = 1..n. Every
%   one of the n^2 entries is computed (no symmetry is assumed), so the cost
%   grows with n^2. Nothing is printed. Ctrl-C stops a long call with the
%   error grouped_gradient:interrupted; the call returns nothing and the
%   workspace stays as it was.
%
%   The two-call flow. The inputs line up one for one with the first 11 of
%   grouped_optimizer, so a solve passes the same arrays in the same order
%   twice:
%
%       g = grouped_gradient(T, si, bl, ci, alpha, p, lb, ub, w, B, C);
%       a = grouped_optimizer(T, si, bl, ci, alpha, g, lb, ub, w, B, C, ...
%                             max_it, tol, quiet);
%
%   Column j of Q is -grouped_gradient(..., e_j, zeros(n,1), ...) with e_j
%   the j-th unit vector, which is a handy way to form Q for a check on a
%   small problem.
%
%   Guarantees: no state between calls, no threads, no files; the inputs are
%   never written; results are fixed to the bit: the same input bits give
%   the same bits on every run and every processor.
%
%   Errors: invalid inputs raise errors whose identifiers have the form
%   grouped_gradient:<reason>, before any work; help coupled_smo_errors
%   lists every reason. The messages number arguments from 1, as the table
%   above does: "argument 10 (B)".
%
%   Example (one sample, one component: Q = [3 2; 2 3]):
%
%       T = reshape([3 2; 2 3], 2, 1, 2);     % S = 2, N = 1
%       t = [1; 1];
%       g = grouped_gradient(T, t, t, t, [0; 1], [2; 0], [], [], 1, 1, 1)
%       % g = [0; -3]
%
%   See also grouped_optimizer, coupled_gradient, coupled_smo_errors.

function varargout = grouped_gradient (varargin) %#ok<STOUT,INUSD>
  error ('grouped_gradient:notBuilt', ...
         ['grouped_gradient: the compiled plug-in is not on the path. ' ...
          'Build it with build_mex (or make build) and add its folder ' ...
          'to the path.']);
end

%!shared T, t
%! T = reshape ([3 2; 2 3], 2, 1, 2);
%! t = [1; 1];

%!test
%! ## The example above, and the gradient grouped_optimizer's example starts
%! ## from.
%! g = grouped_gradient (T, t, t, t, [0; 1], [2; 0], [], [], 1, 1, 1);
%! assert (g, [0; -3]);
%! a = grouped_optimizer (T, t, t, t, [0; 1], g, [0; 0], t, 1, 1, 1, 10, 0.5, 1);
%! assert (a, [1; 0]);

%!test
%! ## Q column by column: two weighted base kernels stacked as above, and
%! ## K(2,1) is never read (the sample and component rows read K(1,2) both
%! ## ways). S x N*S holds the same elements as S x N x S.
%! U = permute (cat (3, [3 2; 7 5], [1 4; 9 6]), [1 3 2]);
%! Q = zeros (2);
%! for j = 1:2
%!   e = zeros (2, 1);  e(j) = 1;
%!   Q(:,j) = -grouped_gradient (U, t, t, t, e, zeros (2, 1), [], [], [2; 0.5], 1, 1);
%! endfor
%! assert (Q, [2*3 + 0.5*1, 2*2 + 0.5*4; 2*2 + 0.5*4, 2*5 + 0.5*6]);
%! g = grouped_gradient (reshape (U, 2, []), t, t, t, [1; 1], [0; 0], [], [], [2; 0.5], 1, 1);
%! assert (g, -sum (Q, 2));

%!test
%! ## The products are subtracted from p one by one: 1 + 2^-53 rounds to 1
%! ## twice, where p - Q*alpha would give 1 + 2^-52. Labels that differ make
%! ## the entry 0, and the bound places may hold anything.
%! U = reshape ([1 1; 0 5], 2, 1, 2);
%! g = grouped_gradient (U, t, t, t, -2^-53 * t, [1; 0], "any", {}, 1, 1, 1);
%! assert (g(1), 1);
%! g = grouped_gradient (U, t, [1; 2], t, t, [0; 0], [], [], 1, 1, 1);
%! assert (g, [-1; -5]);

%!test
%! ## No variables: an empty 0 x 1 result.
%! g = grouped_gradient (T, zeros (0, 1), [], [], [], [], [], [], 1, 1, 1);
%! assert (size (g), [0, 1]);

%!error id=grouped_gradient:tooFewInputs grouped_gradient (1)
