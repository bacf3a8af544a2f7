function check_optimum(P, a)
  % a, the plug-in's result for P, reaches qp's optimum (relative difference
  % at most 1e-6), keeps every group sum to rounding and every bound.
  assert(isequal(size(a), size(P.alpha)));
  f = qp_objective(P, a);
  optimum = qp_reference(P);
  assert(f > qp_objective(P, P.alpha) + 1e-3, 'the start was already optimal');
  assert(abs(f - optimum) <= 1e-6 * abs(optimum), ...
         'objective %.15g, qp reaches %.15g', f, optimum);
  for g = unique(P.group(:))'
    members = P.group(:) == g;
    drift = abs(sum(a(members)) - sum(P.alpha(members)));
    assert(drift <= 1e-13 * (1 + sum(abs(P.alpha(members)))), ...
           'group %d sum moved by %g', g, drift);
  end
  slack = 4 * eps(max(abs([P.lb(:); P.ub(:)])));
  assert(all(a(:) >= P.lb(:) - slack), 'a lower bound is broken');
  assert(all(a(:) <= P.ub(:) + slack), 'an upper bound is broken');
end
