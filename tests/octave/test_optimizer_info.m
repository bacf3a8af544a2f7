% The second output of both optimizers: how the run ended, the last max_top
% and the gradient at the returned alpha; alpha has the same bits with one
% output or two; a solve continued in chunks gives the bits of one long run,
% except where a finite tolerance would stop it in a chunk's first iteration;
% and a stalled pair ends the run at once.
1;

function check_info_shape(info, n_vars)
  assert(isstruct(info));
  assert(fieldnames(info), {'iterations'; 'stop'; 'max_top'; 'gradient'; 'violation'; ...
                           'group_multiplier'; 'objective_change'});
  assert(size(info.gradient), [n_vars 1]);
  assert(isscalar(info.iterations) && info.iterations == fix(info.iterations));
end

function same_bits(a, b)
  assert(isequal(size(a), size(b)));
  assert(isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64')));
end

function args = with_controls(P, max_iterations, tolerance, quiet)
  P.max_iterations = max_iterations;
  P.tolerance = tolerance;
  P.quiet = quiet;
  args = optimizer_args(P);
end

function lines = progress_lines(text)
  lines = numel(strfind(text, 'smo_iter'));
end

for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 2, 14, 7);
  name = [kind{1} '_optimizer'];
  n = numel(P.alpha);

  % One output or two: the same alpha, the same printed lines.
  args = with_controls(P, 40, -Inf, 0);
  text1 = evalc('a1 = feval(name, args{:});');
  text2 = evalc('[a2, info] = feval(name, args{:});');
  same_bits(a1, a2);
  assert(text1, text2);
  check_info_shape(info, n);
  assert(info.stop, 'max_iterations');
  assert(info.iterations, 40);
  assert(progress_lines(text2), 40);

  % info.gradient belongs to the returned alpha: continuing from it in
  % chunks of m iterations gives the bits of one run of k*m iterations.
  k = 4; m = 9;
  [a_long, info_long] = feval(name, with_controls(P, k * m, -Inf, 1){:});
  Q = P;
  for chunk = 1:k
    [Q.alpha, info_chunk] = feval(name, with_controls(Q, m, -Inf, 1){:});
    Q.gradient = info_chunk.gradient;
  end
  same_bits(Q.alpha, a_long);
  same_bits(Q.gradient, info_long.gradient);

  % A tolerance stop: the last step is applied and info.gradient includes its
  % update, so it equals the gradient of the run capped at the same step.
  args = with_controls(P, 100000, 1e-3, 0);
  text = evalc('[a_tol, info_tol] = feval(name, args{:});');
  assert(info_tol.stop, 'tolerance');
  assert(info_tol.iterations, progress_lines(text));
  assert(info_tol.max_top < 1e-3);
  [a_cap, info_cap] = feval(name, with_controls(P, info_tol.iterations, -Inf, 1){:});
  same_bits(a_tol, a_cap);
  same_bits(info_tol.gradient, info_cap.gradient);
  assert(info_cap.stop, 'max_iterations');

  % A finite tolerance is never tested in a call's first iteration: a call
  % that starts at the long run's last step steps on past its stop, and so
  % does a call after the one that stopped on the tolerance.
  last = info_tol.iterations;
  R = P;
  [R.alpha, info_r] = feval(name, with_controls(R, last - 1, -Inf, 1){:});
  R.gradient = info_r.gradient;
  [a_on, info_on] = feval(name, with_controls(R, 100000, 1e-3, 1){:});
  assert(info_on.iterations >= 2);
  same_bits(a_on, feval(name, with_controls(P, last - 1 + info_on.iterations, -Inf, 1){:}));
  R.alpha = a_tol;
  R.gradient = info_tol.gradient;
  [a_after, info_after] = feval(name, with_controls(R, 100000, 1e-3, 1){:});
  assert(info_after.iterations >= 1 && ~isequal(a_after, a_tol));

  % No iteration allowed: nothing taken, max_top NaN, the gradient as given.
  [a0, info0] = feval(name, with_controls(P, 0, 0, 1){:});
  same_bits(a0, P.alpha);
  assert(info0.iterations, 0);
  assert(isnan(info0.max_top));
  same_bits(info0.gradient, P.gradient(:));

  % No pair: every variable on its upper bound.
  R = P;
  R.alpha = R.ub;
  [~, info_np] = feval(name, with_controls(R, 10, 0, 1){:});
  assert(info_np.stop, 'no_pair');
  assert(info_np.iterations, 0);
end

% A stalled pair (an indefinite Q: one negative weight) ends the run at once,
% with the bits of a run with a finite cap and only the repeats left out.
T = reshape([10 6 6 10], 2, 1, 2);
stall_args = {T, [1;1;1], [0;0;0], [1;1;1], [0;0;0], [0;0;1], -[1;1;1], [1;1;1], -1, 1, 1};
[a_inf, info_inf] = grouped_optimizer(stall_args{:}, Inf, 0, 1);
[a_cap] = grouped_optimizer(stall_args{:}, 1e6, 0, 1);
same_bits(a_inf, a_cap);
assert(info_inf.stop, 'stalled');
text = evalc('grouped_optimizer(stall_args{:}, Inf, 0, 0);');
assert(progress_lines(text), info_inf.iterations);
assert(info_inf.iterations < 1000);
