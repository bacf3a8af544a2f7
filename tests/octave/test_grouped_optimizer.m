% grouped_optimizer in Octave: the optimum that qp finds on convex problems,
% and the gateway's handling of its inputs.
1;

% B, C, N, n_vars and the seed of each convex problem; the first B variables
% are sample-level, the rest component-level.
problems = [3 2 3 14 1
            2 3 2  9 2
            4 1 1 12 3];
for row = problems'
  P = make_convex_problem('grouped', row(1), row(2), row(3), row(4), row(5));
  check_optimum(P, grouped_optimizer(optimizer_args(P){:}));
end

check_optimizer_edge_cases(make_convex_problem('grouped', 3, 2, 2, 10, 11));
