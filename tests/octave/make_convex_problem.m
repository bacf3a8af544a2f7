function P = make_convex_problem(kind, B, C, N, n_vars, seed)
  % A convex problem for 'grouped' (grouped_optimizer) or 'coupled'
  % (coupled_optimizer): Gram-matrix slices, non-negative weights, bounds
  % with a feasible start (some variables on a bound), whole-number sample,
  % component and group tags, fractional block labels. P.Q is the kernel
  % matrix materialised in Octave, P.p the linear term and P.gradient
  % p - Q*alpha summed in the plug-ins' order.
  rand('state', seed);
  randn('state', seed);
  S = B * (C + 1);
  P.kind = kind;
  P.B = B;
  P.C = C;
  P.w = 0.5 + rand(N, 1);
  if N >= 3
    P.w(randi(N)) = 0;  % a base kernel that carries no weight
  end
  % The tags a coupled kernel never reads (past ceil(n_vars/2)) hold other,
  % equally valid values, so reading them would show.
  P.sample_index = randi(B, n_vars, 1);
  P.component_index = randi(max(C, 1), n_vars, 1);
  P.block_label = [1; 1.7; 2; 2.3](randi(4, n_vars, 1));
  if strcmp(kind, 'grouped')
    P.tensor = gram_tensor(S, N);
    P.Q = materialise_q(P.tensor, P.sample_index, P.block_label, P.component_index, ...
                        P.w, B, C, n_vars);
    P.group = P.sample_index;
  else
    P.primary = gram_tensor(S, N);
    P.secondary = gram_tensor(S, N);
    P.gamma = 0.5 + 2 * rand();
    P.group = randi(2 * B, n_vars, 1);
    P.Q = materialise_coupled_q(P.primary, P.secondary, P.sample_index, P.block_label, ...
                                P.component_index, P.w, B, C, n_vars, P.gamma);
  end
  P.lb = -rand(n_vars, 1);
  P.ub = 0.2 + rand(n_vars, 1);
  P.alpha = P.lb + (P.ub - P.lb) .* rand(n_vars, 1);
  at_lower = rand(n_vars, 1) < 0.2;
  at_upper = ~at_lower & rand(n_vars, 1) < 0.2;
  P.alpha(at_lower) = P.lb(at_lower);
  P.alpha(at_upper) = P.ub(at_upper);
  P.p = 3 * randn(n_vars, 1);
  P.gradient = zeros(n_vars, 1);
  for i = 1:n_vars
    acc = P.p(i);
    for j = 1:n_vars
      acc = acc - P.Q(i, j) * P.alpha(j);
    end
    P.gradient(i) = acc;
  end
  P.max_iterations = 200000;
  P.tolerance = 1e-11;
  P.quiet = 1;
end
