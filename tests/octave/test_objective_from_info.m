% The objective from what the caller holds: with info.gradient = p - Q*a,
% p'*a - a'*Q*a/2 = (p + info.gradient)'*a/2, and its change over the call,
% info.objective_change = (a - alpha)'*(gradient + info.gradient)/2, needs
% no p. Checked for both optimizers on symmetric convex problems, part way
% and at the end of a run, against the objective from the materialised Q,
% to rounding.
1;

for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 3, 14, 4);
  assert(isequal(P.Q, P.Q'), 'the %s problem is not symmetric', kind{1});
  name = [kind{1} '_optimizer'];
  start = qp_objective(P, P.alpha);
  for cap = [0, 1, 10, P.max_iterations]
    P.max_iterations = cap;
    [a, info] = feval(name, optimizer_args(P){:});
    direct = qp_objective(P, a);
    from_info = (P.p + info.gradient)' * a / 2;
    assert(abs(from_info - direct) <= 1e-12 * abs(direct), ...
           '%s after %d steps: %.17g from info, %.17g from Q', ...
           name, info.iterations, from_info, direct);
    change = direct - start;
    assert(abs(info.objective_change - change) <= 1e-12 * max(abs(direct), abs(start)), ...
           '%s after %d steps: objective_change %.17g, from Q %.17g', ...
           name, info.iterations, info.objective_change, change);
    % A maximisation: every step the run takes gains.
    assert(info.objective_change >= 0 && (cap == 0) == (info.objective_change == 0), ...
           '%s after %d steps: objective_change %.17g', name, info.iterations, ...
           info.objective_change);
  end
  assert(info.stop, 'tolerance');

  % A run continued in chunks from info.gradient: the chunks' changes add
  % up to the whole run's.
  Q = P;
  Q.max_iterations = 12;
  Q.tolerance = -Inf;
  total = 0;
  for chunk = 1:3
    [Q.alpha, info] = feval(name, optimizer_args(Q){:});
    Q.gradient = info.gradient;
    total = total + info.objective_change;
  end
  P.max_iterations = 36;
  P.tolerance = -Inf;
  [~, whole] = feval(name, optimizer_args(P){:});
  assert(abs(total - whole.objective_change) <= 1e-12 * abs(whole.objective_change), ...
         '%s: chunks %.17g, whole run %.17g', name, total, whole.objective_change);
end
