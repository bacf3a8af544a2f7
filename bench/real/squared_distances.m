function d = squared_distances(X)
  % Squared Euclidean distances between the rows of X, summed one coordinate
  % at a time (exactly symmetric, exactly 0 on the diagonal); shared by the
  % problems of `make bench-real` (real_problem.m, digits_problem.m).
  d = zeros(size(X, 1));
  for f = 1:size(X, 2)
    d = d + (X(:, f) - X(:, f)') .^ 2;
  end
end
