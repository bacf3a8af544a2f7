function problem = real_problem(csv_path, B, kind)
  % The problems of `make bench-real`, built from the breast-cancer table
  % that Debian's python3-sklearn ships (569 samples, 30 features, a binary
  % class in the last column), as a user of the plug-ins would build them:
  %
  %   - the 30 features standardised over the whole table (mean 0, standard
  %     deviation 1 with the 1/n normalisation, as sklearn's StandardScaler);
  %   - the samples are the first B rows of the table; each has C = 5
  %     components, its 5 nearest other rows of the whole table (Euclidean
  %     distance over the standardised features, ties to the lower row);
  %   - the S = B*(C+1) points in the tensors' row order: row C*(p-1)+m is
  %     component m of sample p (the point of that neighbour), row B*C+p is
  %     sample p itself;
  %   - N = 3 RBF base kernels exp(-d^2 / (c * m2)), c = 0.5, 1 and 2, with
  %     m2 the median squared distance over the pairs of the B samples;
  %     weights 0.5, 0.3 and 0.2; T = permute(cat(3, K1, K2, K3), [1 3 2]);
  %   - the linear term: 1 for a sample-level variable; for a component, 1.5
  %     when the neighbour has the sample's class and 0.5 otherwise;
  %   - the start: every variable at 1/(C+1), so each group sums to 1 and
  %     every variable lies inside its bounds.
  %
  % kind 'grouped': n = B*(C+1) variables for grouped_optimizer, one group
  % per sample, bounds [0, 0.5]. kind 'coupled': n = 2*B*(C+1) for
  % coupled_optimizer, the primary tensor as above, the secondary one from
  % the same three RBFs (the same rule for the widths) over the first ten
  % standardised features only, gamma = 2, bounds [0, 0.6], groups p (first
  % half) and B + p (second half), the same linear term on both halves.
  %
  % Also returns Q itself (problem.Q, n x n), formed from the Gram matrices
  % by the README's kernel table, for the solvers that need it materialised.
  C = 5;
  widths = [0.5; 1; 2];
  weights = [0.5; 0.3; 0.2];

  table = dlmread(csv_path, ',', 1, 0);   % the first line is a header
  if size(table, 2) < 31
    error('real_problem: %s does not look like the breast-cancer table', csv_path);
  end
  features = table(:, 1:30);
  label = table(:, 31);
  rows = size(features, 1);
  if B > rows
    error('real_problem: B = %d but the table has %d rows', B, rows);
  end
  features = (features - mean(features)) ./ std(features, 1);

  % The C nearest other rows of each sample (sort is stable: ties to the
  % lower row).
  d_rows = squared_distances(features);
  d_rows(1:rows+1:end) = Inf;
  [~, order] = sort(d_rows(1:B, :), 2);
  neighbour = order(:, 1:C);              % B x C, rows of the table

  S = B * (C + 1);
  point_rows = [reshape(neighbour', [], 1); (1:B)'];   % table row of each tensor row

  % Variables of one half: 1..B sample-level, then component m of sample p
  % at B + C*(p-1) + m.
  sample_of = [(1:B)'; kron((1:B)', ones(C, 1))];
  component_of = [ones(B, 1); repmat((1:C)', B, 1)];
  same_class = label(point_rows(1:B*C)) == label(kron((1:B)', ones(C, 1)));
  linear_half = [ones(B, 1); 0.5 + same_class(:)];

  [primary, K_primary] = rbf_tensor(features(point_rows, :), B, C, widths);
  Q_primary = materialised_q(K_primary, weights, B, C);
  problem = struct('kind', kind, 'B', B, 'C', C, 'S', S, 'base_weights', weights, ...
                   'block_label', []);
  switch kind
    case 'grouped'
      n = S;
      problem.tensor = primary;
      problem.sample_index = sample_of;
      problem.component_index = component_of;
      problem.group_index = sample_of;
      problem.lower_bound = zeros(n, 1);
      problem.upper_bound = 0.5 * ones(n, 1);
      problem.linear_term = linear_half;
      problem.Q = Q_primary;
    case 'coupled'
      n = 2 * S;
      gamma = 2;
      [secondary, K_secondary] = rbf_tensor(features(point_rows, 1:10), B, C, widths);
      Q_secondary = materialised_q(K_secondary, weights, B, C) * (1 / gamma);
      problem.primary = primary;
      problem.secondary = secondary;
      problem.gamma = gamma;
      problem.sample_index = [sample_of; sample_of];
      problem.component_index = [component_of; component_of];
      problem.group_index = [sample_of; B + sample_of];
      problem.lower_bound = zeros(n, 1);
      problem.upper_bound = 0.6 * ones(n, 1);
      problem.linear_term = [linear_half; linear_half];
      problem.Q = [Q_primary + Q_secondary, Q_secondary; Q_secondary, Q_secondary];
    otherwise
      error('real_problem: unknown kind %s', kind);
  end
  problem.n = n;
  problem.block_label = ones(n, 1);
  problem.alpha = ones(n, 1) / (C + 1);
end

% The tensor of the RBF base kernels over the S points, and their Gram
% matrices.
function [T, K] = rbf_tensor(points, B, C, widths)
  d = squared_distances(points);
  samples = B * C + (1:B);
  between = d(samples, samples);
  m2 = median(between(triu(true(B), 1)));
  K = cell(numel(widths), 1);
  for k = 1:numel(widths)
    K{k} = exp(-d / (widths(k) * m2));
  end
  T = permute(cat(3, K{:}), [1 3 2]);
end

% Q of one tensor by the README's kernel table, with W = sum_k w(k)*Kk:
%   sample p, sample p'           sum_m W(C(p-1)+m, C(p'-1)+m)
%   sample p, component (p', q)   W(C(p-1)+q, BC+p')
%   component (p, q), sample p'   W(C(p'-1)+q, BC+p)
%   component (p, q), (p', q')    W(BC+p, BC+p') if q = q', else 0
% (its entries may differ from the plug-ins' in the last bits, since the
% sums run in another order).
function Q = materialised_q(K, weights, B, C)
  W = zeros(size(K{1}));
  for k = 1:numel(K)
    W = W + weights(k) * K{k};
  end
  samples = B * C + (1:B);
  n = B * (C + 1);
  Q = zeros(n);
  for m = 1:C
    comp = m:C:B*C;                      % component m of samples 1..B
    Q(1:B, 1:B) = Q(1:B, 1:B) + W(comp, comp);
    Q(1:B, B + comp) = W(comp, samples);
    Q(B + comp, 1:B) = W(comp, samples)';
  end
  Q(B+1:end, B+1:end) = kron(W(samples, samples), eye(C));
end
