function varargout = demo_grouped_solve()
  % demo_grouped_solve: a full grouped solve, from a small data set to the
  % group multipliers.
  %
  % Run it with the plug-ins on the path, from this folder:
  %
  %     addpath('../build/octave'); demo_grouped_solve    % after make build
  %     addpath('../mfiles'); demo_grouped_solve          % after build_mex
  %
  % or `make demo-grouped` from the project folder (`make demo` runs it after
  % the coupled demo). It walks through the two-call flow (grouped_gradient,
  % then grouped_optimizer), reads the second output info, continues a run in
  % chunks from info.gradient, checks the group sums and bounds of the
  % result, computes the objective from what the caller holds, and derives
  % one multiplier per group from info.gradient.
  %
  % [alpha_out, info, multiplier] = demo_grouped_solve() also returns the
  % result, grouped_optimizer's info and the group multipliers.
  %
  % This is a function file rather than a script so that its local function,
  % group_multipliers at the end, runs under MATLAB and Octave alike.

  %% 1. A small data set
  % Six samples, each made of two components (two measurements of the same
  % thing, say), every component a point in the plane. A sample's own point is
  % the mean of its components. The data are drawn from a fixed seed.
  B = 6;                                   % samples
  C = 2;                                   % components per sample
  randn('state', 3);                       % the same data on every run
  centres = 2 * randn(B, 2);
  X = zeros(B, C, 2);
  for p = 1:B
    for m = 1:C
      X(p, m, :) = centres(p, :) + 0.5 * randn(1, 2);
    end
  end

  % The points follow the tensor's row scheme: row C*(p-1)+m is component m of
  % sample p, row B*C+p is sample p. So the S = B*(C+1) points, in row order,
  % are the component points sample by sample, then the sample points.
  S = B * (C + 1);
  points = [reshape(permute(X, [2 1 3]), B * C, 2);     % component rows
            reshape(mean(X, 2), B, 2)];                 % sample rows

  %% 2. The kernel from its points and three RBF base kernels
  % The kernel is given by its S points, one per tensor row, and its base
  % kernels, each a row of an N x 2 cell: 'rbf', gamma is
  % exp(-gamma*||x - y||^2) (here gamma = 1/(2*width^2) for three widths);
  % 'linear', [] and 'poly', [a c degree] are the others (help
  % grouped_optimizer). The plug-ins compute each entry from the points when
  % they need it; kernel_tensor(kernel) would build the S x N x S tensor the
  % description stands for, with the same bits. RBF Gram matrices are
  % symmetric positive semi-definite, and with non-negative weights that
  % makes the problem convex.
  widths = [0.5; 1; 2];                    % N = 3 base kernels
  base_weights = [0.5; 0.3; 0.2];          % a column: its row count is N
  kernel = struct('points', points, ...
                  'kernels', {[repmat({'rbf'}, 3, 1), num2cell(1 ./ (2 * widths .^ 2))]});

  %% 3. Variables, tags, groups, bounds
  % One variable per tensor row, n = S: positions 1..B are sample-level
  % (sample p at position p), positions B+1..n component-level (component m
  % of sample p at B + C*(p-1) + m). The position decides the level; the
  % tags say which sample and component a variable stands for.
  n = S;
  sample_index = [(1:B)'; kron((1:B)', ones(C, 1))];   % n x 1, a column
  component_index = [ones(B, 1); repmat((1:C)', B, 1)];
  block_label = ones(n, 1);                             % one block: all interact

  % grouped_optimizer makes each sample a group: the sample-level variable of
  % sample p and its C component-level ones keep their sum. Every variable is
  % boxed in [0, 0.5], and each group starts at a corner of its box with sum
  % 1: its sample-level variable at 0, its two components at 0.5. The linear
  % term rewards the first coordinate of each variable's point.
  alpha = [zeros(B, 1); 0.5 * ones(B * C, 1)];
  lower_bound = zeros(n, 1);
  upper_bound = 0.5 * ones(n, 1);
  row_of = [B*C + (1:B)'; (1:B*C)'];       % tensor row of each position
  linear_term = 1 + points(row_of, 1);

  max_iterations = 100000;
  tolerance = 1e-10;
  quiet = 1;                               % no progress lines (demo_coupled_solve reads them)

  %% 4. The two-call flow
  % First the starting gradient p - Q*alpha, then the solver with the same
  % arrays in the same order: the gradient takes the place of linear_term,
  % and the bounds take the two places that grouped_gradient never reads.
  % 'CacheMB', 'auto' keeps the kernel entries the run computes, in memory
  % sized from the problem (never more than the tensor would take, nor more
  % than 1 GiB): it changes no bit of the result, only the time.
  gradient = grouped_gradient(kernel, sample_index, block_label, component_index, ...
      alpha, linear_term, lower_bound, upper_bound, base_weights, B, C);
  [result, info] = grouped_optimizer(kernel, sample_index, block_label, ...
      component_index, alpha, gradient, lower_bound, upper_bound, ...
      base_weights, B, C, max_iterations, tolerance, quiet, 'CacheMB', 'auto');

  % The second output, info, says how the run went:
  %   info.iterations  the steps taken (the progress lines quiet = 0 prints)
  %   info.stop        why it ended: 'tolerance', 'no_pair', 'stalled' or
  %                    'max_iterations'
  %   info.max_top     the last step's max_top, the largest violation of the
  %                    optimality conditions before that step
  %   info.gradient    p - Q*result, the gradient at the result, kept up to
  %                    date by the run: all a caller needs to continue it
  fprintf('grouped_optimizer on n = %d variables in %d groups:\n', n, B);
  fprintf('  %d steps, stop ''%s'', last max_top %.3g\n', ...
          info.iterations, info.stop, info.max_top);
  if ~strcmp(info.stop, 'tolerance')
    error('demo_grouped_solve: the run ended with ''%s'', not on the tolerance', info.stop);
  end

  %% 5. Continuing a run in chunks
  % A call may stop at its cap and be continued: pass its result as alpha and
  % info.gradient as the gradient. With tolerance -Inf (each call's first
  % iteration never stops on the tolerance, so a finite one would let the
  % chunks differ from one long call), k calls of m steps give the bits of
  % one call of k*m steps. Chunks let a caller report progress, keep a
  % checkpoint or bound the time of a call; here the loop stops once a chunk's
  % last max_top is below the tolerance, or the run ends by itself.
  chunk = 20;
  chunked = alpha;
  chunked_gradient = gradient;
  steps = 0;
  while true
    [chunked, chunk_info] = grouped_optimizer(kernel, sample_index, block_label, ...
        component_index, chunked, chunked_gradient, lower_bound, upper_bound, ...
        base_weights, B, C, chunk, -Inf, quiet);
    chunked_gradient = chunk_info.gradient;
    steps = steps + chunk_info.iterations;
    % A chunk stopped at its cap before the tolerance is no result yet.
    if ~strcmp(chunk_info.stop, 'max_iterations')
      state = sprintf('stop ''%s''', chunk_info.stop);
    elseif chunk_info.max_top < tolerance
      state = 'at its cap, max_top below the tolerance';
    else
      state = 'at its cap: not converged yet';
    end
    fprintf('  chunk of %d steps: %3d steps in all, max_top %.3g (%s)\n', ...
            chunk, steps, chunk_info.max_top, state);
    if ~strcmp(chunk_info.stop, 'max_iterations') || chunk_info.max_top < tolerance
      break;
    end
  end
  [one_call, one_info] = grouped_optimizer(kernel, sample_index, block_label, ...
      component_index, alpha, gradient, lower_bound, upper_bound, ...
      base_weights, B, C, steps, -Inf, quiet);
  if ~isequal(chunked, one_call) || ~isequal(chunked_gradient, one_info.gradient)
    error('demo_grouped_solve: the chunks differ from one call of %d steps', steps);
  end
  fprintf('  the chunks end with the bits of one call of %d steps\n', steps);

  %% 6. Checking the result
  % The group sums are kept (up to rounding) and every bound holds.
  group_drift = 0;
  for g = 1:B
    members = sample_index == g;
    group_drift = max(group_drift, abs(sum(result(members)) - sum(alpha(members))));
  end
  bound_excess = max([0; lower_bound - result; result - upper_bound]);
  fprintf('  largest change of a group sum: %.3g; largest bound excess: %.3g\n', ...
          group_drift, bound_excess);
  if group_drift > 1e-12 || bound_excess > 0
    error('demo_grouped_solve: the result leaves the feasible set');
  end

  % The objective from what the caller holds: with g = p - Q*a,
  %     p'*a - a'*Q*a/2 = (p + g)'*a/2,
  % so info.gradient gives the objective without Q. It rose from the start:
  objective_start = (linear_term + gradient)' * alpha / 2;
  objective = (linear_term + info.gradient)' * result / 2;
  fprintf('  objective p''a - a''Qa/2: %.10g at the start, %.15g at the result\n', ...
          objective_start, objective);

  %% 7. The group multipliers
  % Moving alpha(i) up and alpha(j) down by the same small e, within one
  % group, changes the objective by e*(g(i) - g(j)) with g = info.gradient.
  % At the optimum no such move gains, so in every group each variable that
  % may still go up has a gradient no larger than each one that may still go
  % down (that is what max_top measures). A number between the two sides is
  % the group's multiplier: at the optimum, for every variable i of group g,
  %
  %     g(i) = multiplier(g)    if i is free (strictly inside its bounds),
  %     g(i) <= multiplier(g)   if i is at its lower bound,
  %     g(i) >= multiplier(g)   if i is at its upper bound.
  %
  % It is what the solution needs to predict: the offset of each group, added
  % to the kernel part. The score of variable i,
  %
  %     score(i) = (Q*a)(i) + multiplier(g) = p(i) - g(i) + multiplier(g),
  %
  % equals p(i) for a free variable, is at least p(i) at the lower bound and
  % at most p(i) at the upper one. (Where the group has free variables, it is
  % also the Lagrange multiplier of the group's sum: raising that sum by a
  % small e raises the best objective by about e*multiplier(g).)
  % group_multipliers, below, computes it.
  multiplier = group_multipliers(result, info.gradient, sample_index, ...
                                 lower_bound, upper_bound);
  free = result > lower_bound & result < upper_bound;
  fprintf('\n  %-6s %-5s %-12s %s\n', 'group', 'free', 'multiplier', 'from');
  for g = 1:B
    members = sample_index == g;
    if any(free & members)
      from = 'mean gradient of the free ones';
    else
      from = 'midpoint of the interval the bounded ones allow';
    end
    fprintf('  %-6d %-5d %-12.6f %s\n', g, nnz(free & members), multiplier(g), from);
  end

  % The conditions above, checked with those multipliers: the largest amount
  % by which any variable breaks its condition.
  nu = multiplier(sample_index);
  at_lower = result <= lower_bound & result < upper_bound;
  at_upper = result >= upper_bound & result > lower_bound;
  violation = max([0; abs(info.gradient(free) - nu(free)); ...
                   info.gradient(at_lower) - nu(at_lower); ...
                   nu(at_upper) - info.gradient(at_upper)]);
  fprintf('  largest violation of the conditions with these multipliers: %.3g\n', violation);
  if violation > 1e-8
    error('demo_grouped_solve: the multipliers do not satisfy the conditions');
  end

  % grouped_optimizer hands the same multipliers back in info, by the same
  % rule, one per group up to the largest in use; and info.violation is the
  % returned point's own max_top (info.max_top was measured before the last
  % step).
  gap = max(abs(info.group_multiplier - multiplier));
  fprintf('  info.group_multiplier differs from these by %.3g\n', gap);
  fprintf('  info.max_top %.3g (before the last step), info.violation %.3g (at the result)\n', ...
          info.max_top, info.violation);
  if ~(gap <= 1e-12 * max(1, max(abs(multiplier))))
    error('demo_grouped_solve: info.group_multiplier differs from the rule');
  end

  if nargout > 0
    varargout = {result, info, multiplier};
  end
end

function multiplier = group_multipliers(a, gradient, group, lower_bound, upper_bound)
  % The multiplier of each group in use, from the gradient p - Q*a at a
  % solution a: multiplier(g) for group g = 1..max(group), NaN for a group
  % with no variable. It is the offset of each group when predicting with the
  % solution: score(i) = (Q*a)(i) + multiplier(g) = p(i) - gradient(i) +
  % multiplier(g) for variable i of group g.
  %
  % Sign convention (maximise p'*a - a'*Q*a/2, gradient = p - Q*a): at the
  % optimum, gradient(i) = multiplier(g) for the free variables of group g,
  % gradient(i) <= multiplier(g) for those at their lower bound and
  % gradient(i) >= multiplier(g) for those at their upper bound.
  %
  % The rule: the mean gradient of the group's free variables, those strictly
  % inside their bounds (as the solver counts them: a variable that rounding
  % left a hair inside its bound is free, and a run that stopped on the
  % tolerance has kept its gradient within the tolerance of the group's other
  % conditions). Where none is free, the midpoint of the interval that the
  % bounded ones allow, [largest gradient at a lower bound, smallest gradient
  % at an upper bound]; if only one end exists (every variable on the same
  % side), that end. A variable whose two bounds are equal cannot move and
  % allows everything, so a group of only such variables gets NaN.
  %
  % The groups are whole numbers 1..B, as grouped_optimizer's samples are.
  group = group(:);
  free = a > lower_bound & a < upper_bound;
  at_lower = a <= lower_bound & a < upper_bound;   % may only go up
  at_upper = a >= upper_bound & a > lower_bound;   % may only go down
  multiplier = NaN(max([0; group]), 1);
  for g = unique(group)'
    members = group == g;
    if any(free & members)
      multiplier(g) = mean(gradient(free & members));
      continue;
    end
    low = max([-Inf; gradient(at_lower & members)]);
    high = min([Inf; gradient(at_upper & members)]);
    if isfinite(low) && isfinite(high)
      multiplier(g) = (low + high) / 2;
    elseif isfinite(low)
      multiplier(g) = low;
    elseif isfinite(high)
      multiplier(g) = high;
    end
  end
end
