% 'PrintEvery', k through both optimizer plug-ins: of the lines the full run
% prints, exactly those whose iteration is a multiple of k, and the last one;
% the result and info keep every bit. A k that is no whole number from 1 up
% is badOption.
bits = @(x) typecast(double(x(:)), 'uint64');
for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 2, 10, 4);
  P.quiet = 0;
  P.max_iterations = 60;
  name = [kind{1} '_optimizer'];
  args = optimizer_args(P);
  full_text = evalc('[full, full_info] = feval(name, args{:});');
  lines = strsplit(full_text(1:end-1), "\n");
  assert(numel(lines) > 20, '%s: only %d lines', name, numel(lines));
  for k = [1, 4, 7, numel(lines), Inf]
    text = evalc('[a, info] = feval(name, args{:}, ''PrintEvery'', k);');
    iterations = 0:numel(lines) - 1;
    keep = iterations == 0 | (isfinite(k) & mod(iterations, min(k, realmax)) == 0);
    keep(end) = true;
    expected = [strjoin(lines(keep), "\n") "\n"];
    assert(strcmp(text, expected), '%s, PrintEvery %g: printed\n%s\nexpected\n%s', name, k, ...
           text, expected);
    assert(isequal(bits(a), bits(full)) && isequal(bits(info.gradient), bits(full_info.gradient)) ...
           && info.iterations == full_info.iterations, '%s, PrintEvery %g changed the result', ...
           name, k);
  end
  for bad = {0, 2.5, -1, NaN, 'x'}
    try
      feval(name, args{:}, 'PrintEvery', bad{1});
      error('%s took PrintEvery %s', name, disp(bad{1}));
    catch err
      assert(strcmp(err.identifier, [name ':badOption']), '%s: %s', name, err.message);
    end
  end
end
