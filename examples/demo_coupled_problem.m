function [primary, secondary, group_index, sample_index, block_label, component_index, ...
          alpha, linear_term, lower_bound, upper_bound, base_weights, B, C, gamma] = ...
    demo_coupled_problem(form)
  % demo_coupled_problem: the data of demo_coupled_solve, in the order of
  % coupled_optimizer's inputs 1 to 14 with the linear term in the place of
  % the gradient. Always the same problem: the data are drawn from a fixed
  % seed. The two kernels come as descriptions (points and base kernels), the
  % way to give them whatever the size of the problem;
  % demo_coupled_problem('tensors') gives them as the tensors of their Gram
  % matrices instead, which tests/instances/make_instances.m stores the
  % demo's two calls on.
  if nargin < 1
    form = 'points';
  end

  %% 1. A small data set
  % Eight samples, each made of two components (two measurements of the same
  % thing, say), every component a point in 3-D. A sample's own point is the
  % mean of its components. The data are drawn once from a fixed seed.
  B = 8;                                   % samples
  C = 2;                                   % components per sample
  randn('state', 7);                       % the same data on every run
  centres = 2 * randn(B, 3);
  X = zeros(B, C, 3);
  for p = 1:B
    for m = 1:C
      X(p, m, :) = centres(p, :) + 0.5 * randn(1, 3);
    end
  end

  % The tensor rows follow one scheme: row C*(p-1)+m is component m of sample
  % p, row B*C+p is sample p. So the S = B*(C+1) points, in row order, are the
  % component points sample by sample, then the sample points:
  S = B * (C + 1);
  points = [reshape(permute(X, [2 1 3]), B * C, 3);     % component rows
            reshape(mean(X, 2), B, 3)];                 % sample rows

  %% 2. Two kernels from RBF base kernels of different widths
  % A kernel is given by its points, one per tensor row (S x d, here S x 3),
  % and its N base kernels, each a row of an N x 2 cell: the name and its
  % parameters ('rbf', gamma: exp(-gamma*||x - y||^2); 'linear', []: x'*y;
  % 'poly', [a c degree]: (a*x'*y + c)^degree). The plug-ins compute every
  % entry from the points as they need it, so nothing of size S x S is ever
  % held. RBF Gram matrices are symmetric positive semi-definite, and with
  % non-negative weights that makes the problem convex. The primary kernel
  % sees all three coordinates, the secondary one only the first two (a
  % second view of the same data).
  widths = [0.5; 1; 2];                    % N = 3 base kernels
  N = numel(widths);
  base_weights = [0.5; 0.3; 0.2];          % a column: its row count is N
  kernels = [repmat({'rbf'}, N, 1), num2cell(1 ./ (2 * widths .^ 2))];
  primary = struct('points', points, 'kernels', {kernels});
  secondary = struct('points', points(:, 1:2), 'kernels', {kernels});
  gamma = 2;                               % the secondary part counts 1/gamma

  % The same kernels as tensors, S x N x S, from the Gram matrices Kk of the
  % base kernels on the S points: T(:,k,:) = Kk, that is
  %
  %     T = permute(cat(3, K1, ..., KN), [1 3 2]);
  %
  % (cat(3, K1, ..., KN) alone is S x S x N, the wrong layout).
  % kernel_tensor(primary) builds the description's own tensor, entry for
  % entry the one the plug-ins read from the points; the Gram matrices below
  % round exp's argument otherwise, so their last bits may differ.
  if strcmp(form, 'tensors')
    d_two = zeros(S);
    for d = 1:2
      d_two = d_two + (points(:, d) - points(:, d)') .^ 2;
    end
    d_all = d_two + (points(:, 3) - points(:, 3)') .^ 2;
    rbf = @(distances, width) exp(-distances / (2 * width^2));
    K_all = arrayfun(@(width) rbf(d_all, width), widths, 'UniformOutput', false);
    K_two = arrayfun(@(width) rbf(d_two, width), widths, 'UniformOutput', false);
    primary = permute(cat(3, K_all{:}), [1 3 2]);
    secondary = permute(cat(3, K_two{:}), [1 3 2]);
  end

  %% 3. Variables, tags, groups, bounds
  % One half holds h = S variables: positions 1..B are sample-level (sample p
  % at position p), positions B+1..S component-level (component m of sample p
  % at B + C*(p-1) + m). The second half repeats the first; the plug-ins read
  % the tags of variable v + h at v. The tag vectors still need n rows.
  h = S;
  n = 2 * h;
  sample_of = [(1:B)'; kron((1:B)', ones(C, 1))];
  component_of = [ones(B, 1); repmat((1:C)', B, 1)];
  sample_index = [sample_of; sample_of];            % n x 1, a column
  component_index = [component_of; component_of];
  block_label = ones(n, 1);                         % one block: all interact

  % Groups: the first-half variables of sample p form group p, the second-half
  % ones group B + p; each of the 2*B groups keeps its sum.
  group_index = [sample_of; B + sample_of];

  % Each group starts with sum 1, spread evenly, and every variable is boxed
  % in [0, 0.6]; the linear term rewards the first coordinate of each
  % variable's point.
  group_size = C + 1;
  alpha = ones(n, 1) / group_size;
  lower_bound = zeros(n, 1);
  upper_bound = 0.6 * ones(n, 1);
  row_of = [B*C + (1:B)'; (1:B*C)'];       % tensor row of each position
  linear_term = [2 + points(row_of, 1); 2 + points(row_of, 1)];
end
