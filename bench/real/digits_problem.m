function problem = digits_problem(csv_path)
  % The digits problem of `make bench-real`, built from the table of
  % handwritten digits that Debian's python3-sklearn ships (1,797 samples of
  % 64 pixel intensities from 0 to 16, the digit in the last column), as a
  % user whose tensor would not fit builds it: from its points.
  %
  %   - the features divided by 16 (several pixels are 0 in every sample,
  %     so they are scaled, not standardised);
  %   - every sample has C = 5 components, its 5 nearest other rows of the
  %     table (Euclidean distance, ties to the lower row);
  %   - the S = B*(C+1) points in the tensor's row order: row C*(p-1)+m is
  %     component m of sample p (the point of that neighbour), row B*C+p is
  %     sample p itself;
  %   - N = 3 RBF base kernels exp(-gamma*||x - y||^2), gamma = 1/(c*m2) for
  %     c = 0.5, 1 and 2, m2 the median squared distance over the pairs of
  %     samples; weights 0.5, 0.3 and 0.2;
  %   - grouped_optimizer's problem: n = S variables, one group per sample,
  %     bounds [0, 0.5], the start 1/(C+1) everywhere, the linear term 1 for
  %     a sample-level variable and, for a component, 1.5 when the neighbour
  %     shows the sample's digit and 0.5 otherwise.
  %
  % problem.kernel is the description struct('points', X, 'kernels', {{...}}):
  % 5.2 MB of points in place of a tensor of 2.8 GB.
  C = 5;
  widths = [0.5; 1; 2];
  weights = [0.5; 0.3; 0.2];

  table = dlmread(csv_path, ',');
  if size(table, 2) ~= 65
    error('digits_problem: %s does not look like the digits table', csv_path);
  end
  features = table(:, 1:64) / 16;
  digit = table(:, 65);
  B = size(features, 1);

  d_rows = squared_distances(features);
  d_rows(1:B+1:end) = Inf;
  [~, order] = sort(d_rows, 2);            % stable: ties to the lower row
  neighbour = order(:, 1:C);

  S = B * (C + 1);
  point_rows = [reshape(neighbour', [], 1); (1:B)'];
  points = features(point_rows, :);

  between = d_rows;
  between(1:B+1:end) = 0;
  m2 = median(between(triu(true(B), 1)));
  kernels = cell(numel(widths), 2);
  for k = 1:numel(widths)
    kernels(k, :) = {'rbf', 1 / (widths(k) * m2)};
  end

  sample_of = [(1:B)'; kron((1:B)', ones(C, 1))];
  component_of = [ones(B, 1); repmat((1:C)', B, 1)];
  same_digit = digit(point_rows(1:B*C)) == digit(kron((1:B)', ones(C, 1)));

  problem.B = B;
  problem.C = C;
  problem.n = S;
  problem.kernel = struct('points', points, 'kernels', {kernels});
  problem.base_weights = weights;
  problem.sample_index = sample_of;
  problem.component_index = component_of;
  problem.block_label = ones(S, 1);
  problem.group_index = sample_of;
  problem.lower_bound = zeros(S, 1);
  problem.upper_bound = 0.5 * ones(S, 1);
  problem.linear_term = [ones(B, 1); 0.5 + same_digit(:)];
  problem.alpha = ones(S, 1) / (C + 1);
end
