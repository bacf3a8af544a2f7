function T = gram_tensor(S, N)
  % An S x N x S kernel tensor whose every slice is a Gram matrix, so each
  % slice is symmetric (to the bit) and positive semi-definite. Draws from
  % randn; seed it first for a fixed tensor.
  T = zeros(S, N, S);
  for k = 1:N
    X = randn(S + 2, S);
    G = X' * X;
    T(:, k, :) = reshape((G + G') / 2, S, 1, S);
  end
end
