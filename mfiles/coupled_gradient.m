%COUPLED_GRADIENT  Starting gradient p - Q*alpha for the coupled two-tensor kernel.
%
%   G = coupled_gradient(PRIMARY_TENSOR, SECONDARY_TENSOR, SAMPLE_INDEX, ...
%       BLOCK_LABEL, COMPONENT_INDEX, ALPHA, LINEAR_TERM, [], [], ...
%       BASE_WEIGHTS, B, C, GAMMA)
%
%   Returns G = LINEAR_TERM - Q*ALPHA, where Q is the kernel matrix of
%   coupled_optimizer (help coupled_optimizer), as an n x 1 column. G is the
%   GRADIENT input that coupled_optimizer expects for the problem
%
%       maximise    p'*alpha - 1/2*alpha'*Q*alpha,  p = LINEAR_TERM,
%       subject to  box bounds and fixed group sums.
%
%   The kernel in brief (help coupled_optimizer, "The kernel", gives the
%   rule in full). The variables form two halves at h = floor(n/2), and a
%   variable reads its tags at its position within the half, i' = i - h in
%   the second half. That position decides the level: i' = 1..B is
%   sample-level, the rest component-level; the tags say which sample and
%   component it addresses. So the variables run in the opposite order to
%   the tensors' rows: sample-level first, where a tensor has the component
%   rows first (C*(p-1)+m, component m of sample p) and the sample rows
%   last (B*C+p). An entry over one tensor is the sum over the base kernels
%   of BASE_WEIGHTS(k) times one element of slice k (for two sample-level
%   variables, the sum of C elements), or 0 where the block labels differ,
%   or where two component-level variables address different components.
%   Q(i,j) is the secondary entry times 1/GAMMA (rounded once), plus the
%   primary entry when i <= h and j <= h.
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
%     3  SAMPLE_INDEX      n x 1      sample of each variable, 1..B. Must be
%                                     a column: its row count is n
%     4  BLOCK_LABEL       n x 1      variables whose labels differ do not
%                                     interact (their Q entry is 0)
%     5  COMPONENT_INDEX   n x 1      component of each variable, 1..C (read
%                                     for component-level variables only)
%     6  ALPHA             n x 1      the point at which the gradient is taken
%     7  LINEAR_TERM       n x 1      p, the linear term of the objective
%     8  (not read)        any        the place of coupled_optimizer's
%                                     LOWER_BOUND; pass it or []
%     9  (not read)        any        the place of its UPPER_BOUND
%    10  BASE_WEIGHTS      N x 1      weight of each base kernel; must be a
%                                     column: its row count is N
%    11  B                 scalar     number of samples
%    12  C                 scalar     number of components per sample
%    13  GAMMA             scalar     nonzero; the secondary tensor is
%                                     multiplied by 1/GAMMA
%
%   All 13 inputs must be given. Only the first n - h entries of the three
%   tag vectors are read (variables v and v + h share the tags at v). B and C
%   are truncated toward zero (fix); GAMMA is used as given. Each scalar
%   holds exactly one element.
%
%   Output: G, a new n x 1 matrix; G(i) = LINEAR_TERM(i) - sum over j of
%   Q(i,j)*ALPHA(j), the products subtracted one by one for j = 1..n. Every
%   one of the n^2 entries is computed (no symmetry is assumed), so the cost
%   grows with n^2. Nothing is printed. Ctrl-C stops a long call with the
%   error coupled_gradient:interrupted; the call returns nothing and the
%   workspace stays as it was.
%
%   The two-call flow. Inputs 1-2 and 3-13 line up one for one with inputs
%   1-2 and 4-14 of coupled_optimizer, so a solve passes the same arrays in
%   the same order twice:
%
%       g = coupled_gradient(P, S2, si, bl, ci, alpha, p, lb, ub, w, B, C, gam);
%       a = coupled_optimizer(P, S2, grp, si, bl, ci, alpha, g, lb, ub, ...
%                             w, B, C, gam, max_it, tol, quiet);
%
%   Column j of Q is -coupled_gradient(..., e_j, zeros(n,1), ...) with e_j
%   the j-th unit vector, which is a handy way to form Q for a check on a
%   small problem.
%
%   Guarantees: no state between calls, no threads, no files; the inputs are
%   never written; results are fixed to the bit: the same input bits give
%   the same bits on every run and every processor.
%
%   Errors: invalid inputs raise errors whose identifiers have the form
%   coupled_gradient:<reason>, before any work; help coupled_smo_errors
%   lists every reason. The messages number arguments from 1, as the table
%   above does: "argument 11 (B)".
%
%   Example (one sample, one component: Q = [3 2; 2 2]):
%
%       P  = reshape([1 0; 0 0], 2, 1, 2);    % S = 2, N = 1
%       S2 = reshape([2 0; 0 0], 2, 1, 2);
%       t = [1; 1];
%       g = coupled_gradient(P, S2, t, t, t, [0; 1], [0.5; 0], [], [], 1, 1, 1, 1)
%       % g = [-1.5; -2]
%
%   See also coupled_optimizer, grouped_gradient, coupled_smo_errors,
%   coupled_smo_version.

function varargout = coupled_gradient (varargin) %#ok<STOUT,INUSD>
  error ('coupled_gradient:notBuilt', ...
         ['coupled_gradient: the compiled plug-in is not on the path. ' ...
          'Build it with build_mex (or make build) and add its folder ' ...
          'to the path.']);
end

%!shared P, S2, t
%! P = reshape ([1 0; 0 0], 2, 1, 2);
%! S2 = reshape ([2 0; 0 0], 2, 1, 2);
%! t = [1; 1];

%!test
%! ## The example above.
%! g = coupled_gradient (P, S2, t, t, t, [0; 1], [0.5; 0], [], [], 1, 1, 1, 1);
%! assert (g, [-1.5; -2]);

%!test
%! ## Q column by column, and the secondary part scaled by the reciprocal
%! ## of GAMMA: 1/3 rounded, then multiplied.
%! Q = zeros (2);
%! for j = 1:2
%!   e = zeros (2, 1);  e(j) = 1;
%!   Q(:,j) = -coupled_gradient (P, S2, t, t, t, e, zeros (2, 1), [], [], 1, 1, 1, 3);
%! endfor
%! r = 1 / 3;
%! assert (Q, [2*r + 1, 2*r; 2*r, 2*r]);

%!test
%! ## A single variable is in the second half: no primary term.
%! g = coupled_gradient (P, S2, 1, 1, 1, 1, 0, [], [], 1, 1, 1, 1);
%! assert (g, -2);

%!test
%! ## No variables: an empty 0 x 1 result.
%! g = coupled_gradient (P, S2, zeros (0, 1), [], [], [], [], [], [], 1, 1, 1, 1);
%! assert (size (g), [0, 1]);

%!error id=coupled_gradient:tooFewInputs coupled_gradient (1)
