% 'TimeLimit' through both optimizer plug-ins, on the calling thread and on
% a team of threads: a run stopped by the clock says 'time_limit' and has
% exactly the bits (alpha, info, printed lines) of the same call capped at
% info.iterations on one thread; a limit of 0 takes no step; a negative or
% NaN limit is badOption. The threshold is lifted so that these small
% problems run threaded.
bits = @(x) typecast(double(x(:)), 'uint64');
saved = getenv('COUPLED_SMO_THREADED_VARIABLES');
cleanup = onCleanup(@() setenv('COUPLED_SMO_THREADED_VARIABLES', saved));
setenv('COUPLED_SMO_THREADED_VARIABLES', '0');
runs = {'grouped', 1; 'coupled', 1; 'grouped', 3; 'coupled', 3};
for r = 1:rows(runs)
  P = make_convex_problem(runs{r, 1}, 12, 3, 2, 96, 2);
  name = sprintf('%s_optimizer', runs{r, 1});
  P.tolerance = -Inf;
  % Far more iterations than the clock allows, yet a bound for a run that
  % never looks at it.
  P.max_iterations = 1e7;
  P.quiet = 0;
  args = [optimizer_args(P), {'Threads', runs{r, 2}}];
  what = sprintf('%s on %d threads', name, runs{r, 2});

  text = evalc('[a, info] = feval(name, args{:}, ''TimeLimit'', 0);');
  assert(strcmp(info.stop, 'time_limit') && info.iterations == 0 && isempty(text), ...
         '%s: TimeLimit 0 gave %s after %d steps', what, info.stop, info.iterations);
  assert(isequal(bits(a), bits(P.alpha)), '%s: TimeLimit 0 moved alpha', what);

  text = evalc('[a, info] = feval(name, args{:}, ''TimeLimit'', 0.05, ''PrintEvery'', 100);');
  assert(any(strcmp(info.stop, {'time_limit', 'stalled', 'no_pair'})), '%s: stop %s', what, info.stop);
  if strcmp(info.stop, 'time_limit')
    P.max_iterations = info.iterations;
    capped_args = optimizer_args(P);
    capped_text = evalc('[c, capped] = feval(name, capped_args{:}, ''PrintEvery'', 100);');
    assert(strcmp(capped.stop, 'max_iterations'), '%s: the capped run ended %s', what, capped.stop);
    assert(isequal(bits(a), bits(c)) && isequal(bits(info.gradient), bits(capped.gradient)) ...
           && isequal(bits(info.group_multiplier), bits(capped.group_multiplier)) ...
           && isequal(bits(info.violation), bits(capped.violation)), ...
           '%s: the run stopped by the clock differs from the run to its steps', what);
    assert(strcmp(text, capped_text), '%s: the printed lines differ', what);
  end

  for bad = {-1, NaN, 'x'}
    try
      feval(name, args{:}, 'TimeLimit', bad{1});
      error('%s took TimeLimit %s', what, disp(bad{1}));
    catch err
      assert(strcmp(err.identifier, [name ':badOption']), '%s: %s', what, err.message);
    end
  end
end
