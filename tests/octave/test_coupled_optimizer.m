% coupled_optimizer in Octave: the two-call solve with coupled_gradient, the
% optimum that qp finds on convex problems, and the gateway's handling of its
% inputs.
1;

% B, C, N, n_vars and the seed of each convex problem; in each half the
% first B variables are sample-level, the rest component-level.
problems = [2 2 3 13 2
            3 1 2 16 4
            2 3 1 10 5];
% The kernel cache gives the same bits: with a budget that holds everything,
% one that holds it too on these small problems (0.01 MiB), and one so small
% (about 1 KB: the diagonal, one row fragment per group and a few columns)
% that its entries are evicted all the time; and 'auto', the size of the
% problem's own rule.
cache_options = {{'CacheMB', 1e3}, {'CacheMB', 0.01}, {'cachemb', 1e-3}, {'CacheMB', 'Auto'}};
for row = problems'
  P = make_convex_problem('coupled', row(1), row(2), row(3), row(4), row(5));
  % The typical solve: coupled_gradient gets the bounds in the two places
  % it never reads; coupled_optimizer then takes the same list with the
  % groups after the tensors, the gradient for the linear term and the
  % iteration controls at the end.
  gradient_inputs = {P.primary, P.secondary, P.sample_index, P.block_label, ...
                     P.component_index, P.alpha, P.p, P.lb, P.ub, P.w, P.B, P.C, P.gamma};
  g = coupled_gradient(gradient_inputs{:});
  assert(isequal(g, P.gradient), 'the materialised kernel disagrees with coupled_gradient');
  optimizer_inputs = [gradient_inputs(1:2), {P.group}, gradient_inputs(3:6), {g}, ...
                      gradient_inputs(8:13), {P.max_iterations, P.tolerance, P.quiet}];
  a = coupled_optimizer(optimizer_inputs{:});
  check_optimum(P, a);
  for options = cache_options
    cached = coupled_optimizer(optimizer_inputs{:}, options{1}{:});
    assert(isequal(typecast(cached, 'uint64'), typecast(a, 'uint64')), ...
           'the cache (%s MiB) changed the result', num2str(options{1}{2}));
  end
end

edges = make_convex_problem('coupled', 3, 2, 2, 10, 11);
check_optimizer_edge_cases(edges);
for options = cache_options
  check_optimizer_edge_cases(edges, options{1}{:});
end
