% grouped_optimizer in Octave: the optimum that qp finds on convex problems,
% and the gateway's handling of its inputs.
1;

% B, C, N, n_vars and the seed of each convex problem; the first B variables
% are sample-level, the rest component-level.
problems = [3 2 3 14 1
            2 3 2  9 2
            4 1 1 12 3];
% The kernel cache gives the same bits: with a budget that holds everything,
% one that holds it too on these small problems (0.01 MiB), and one so small
% (about 1 KB: the diagonal, one row fragment per group and a few columns)
% that its entries are evicted all the time; and 'auto', the size of the
% problem's own rule.
cache_options = {{'CacheMB', 1e3}, {'CacheMB', 0.01}, {'cachemb', 1e-3}, {'CacheMB', 'Auto'}};
for row = problems'
  P = make_convex_problem('grouped', row(1), row(2), row(3), row(4), row(5));
  a = grouped_optimizer(optimizer_args(P){:});
  check_optimum(P, a);
  for options = cache_options
    cached = grouped_optimizer(optimizer_args(P){:}, options{1}{:});
    assert(isequal(typecast(cached, 'uint64'), typecast(a, 'uint64')), ...
           'the cache (%s MiB) changed the result', num2str(options{1}{2}));
  end
end

edges = make_convex_problem('grouped', 3, 2, 2, 10, 11);
check_optimizer_edge_cases(edges);
for options = cache_options
  check_optimizer_edge_cases(edges, options{1}{:});
end
