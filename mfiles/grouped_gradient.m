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
%       subject to  box bounds and fixed group sums.
%
%   Inputs, by position (all real double; n is the number of variables):
%
%     1  TENSOR           S x N x S  the kernel tensor, S = B*(C+1): slice
%                                    TENSOR(:,k,:) is base kernel k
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
%   All 11 inputs must be given. B, C and the tags are truncated toward zero
%   (fix).
%
%   Output: G, a new n x 1 matrix; G(k) = LINEAR_TERM(k) - sum over j of
%   Q(k,j)*ALPHA(j), the products subtracted one by one for j = 1..n. Every
%   one of the n^2 entries is computed (no symmetry is assumed), so the cost
%   grows with n^2. Nothing is printed.
%
%   The two-call flow. Inputs 1-11 are grouped_optimizer's first 11, so a
%   solve passes the same arrays in the same order twice:
%
%       g = grouped_gradient(T, si, bl, ci, alpha, p, lb, ub, w, B, C);
%       a = grouped_optimizer(T, si, bl, ci, alpha, g, lb, ub, w, B, C, ...
%                             max_it, tol, quiet);
%
%   Ctrl-C stops a call: it raises grouped_gradient:interrupted and returns
%   no result; the caller's variables are kept.
%
%   Guarantees: no state between calls, no threads, no files; the inputs are
%   never written; results are fixed to the bit.
%
%   Errors: invalid inputs raise errors whose identifiers have the form
%   grouped_gradient:<reason>; the list is in the "Errors" section of the
%   project's README.md.
%
%   Example (one sample with one component, so Q = [3 2; 2 3]):
%
%       T = reshape([3 2; 2 3], 2, 1, 2);     % S = 2, N = 1
%       t = [1; 1];
%       g = grouped_gradient(T, t, t, t, [0; 1], [1; 0], [], [], 1, 1, 1)
%       % g = [-1; -3]
%
%   See also grouped_optimizer, coupled_gradient.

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
%! ## The example above.
%! g = grouped_gradient (T, t, t, t, [0; 1], [1; 0], [], [], 1, 1, 1);
%! assert (g, [-1; -3]);

%!test
%! ## Q column by column: the matrix of the example.
%! Q = zeros (2);
%! for j = 1:2
%!   e = zeros (2, 1);  e(j) = 1;
%!   Q(:,j) = -grouped_gradient (T, t, t, t, e, zeros (2, 1), [], [], 1, 1, 1);
%! endfor
%! assert (Q, [3 2; 2 3]);

%!test
%! ## No variables: an empty 0 x 1 result.
%! g = grouped_gradient (T, zeros (0, 1), [], [], [], [], [], [], 1, 1, 1);
%! assert (size (g), [0, 1]);

%!error id=grouped_gradient:tooFewInputs grouped_gradient (1)
