function args = long_call_args(plugin)
  % The inputs of a call of PLUGIN that runs for minutes, for the Ctrl-C
  % test: it must still be running when the interrupt comes.
  %
  % The gradient plug-ins evaluate n^2 entries: n = 3e5 on the smallest
  % layout (B = 1, C = 1, N = 1) is 9e10 of them. The optimizers get a convex
  % problem of 1e5 variables that starts far from its optimum, with no
  % iteration cap and a tolerance of -Inf: each iteration evaluates a few
  % hundred thousand entries and moves a pair, and the run needs far more
  % iterations than the test waits for before it never moves again.
  rand('state', 4242);
  randn('state', 4242);
  switch plugin
    case {'coupled_gradient', 'grouped_gradient'}
      n = 3e5;
      T = rand(2, 1, 2);
      t = ones(n, 1);
      alpha = randn(n, 1);
      p = randn(n, 1);
      if strcmp(plugin, 'coupled_gradient')
        args = {T, rand(2, 1, 2), t, t, t, alpha, p, [], [], 1, 1, 1, 1.5};
      else
        args = {T, t, t, t, alpha, p, [], [], 1, 1, 1};
      end
    case {'coupled_optimizer', 'grouped_optimizer'}
      % S = B*(C+1) = 500 rows of Gram-matrix slices; the variables past the
      % first B are component-level, spread over every sample and component.
      B = 50;  C = 9;  S = B * (C + 1);  n = 1e5;
      X = randn(S, 6);
      T = reshape(X * X', S, 1, S);
      sample_index = [(1:B)'; randi(B, n - B, 1)];
      component_index = randi(C, n, 1);
      block_label = ones(n, 1);
      % alpha = 0 inside the box [-1, 1], so the gradient is p itself.
      alpha = zeros(n, 1);
      gradient = 10 * randn(n, 1);
      lb = -ones(n, 1);
      ub = ones(n, 1);
      if strcmp(plugin, 'coupled_optimizer')
        Y = randn(S, 6);
        T2 = reshape(Y * Y', S, 1, S);
        group = randi(2 * B, n, 1);
        args = {T, T2, group, sample_index, block_label, component_index, alpha, ...
                gradient, lb, ub, 1, B, C, 2, Inf, -Inf, 1};
      else
        args = {T, sample_index, block_label, component_index, alpha, gradient, lb, ub, ...
                1, B, C, Inf, -Inf, 1};
      end
    otherwise
      error('long_call_args: no long call for %s', plugin);
  end
end
