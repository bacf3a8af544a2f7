% The scalars (B, C, gamma, max_iterations, tolerance, quiet and the option
% values) also come as logical or integer classes, converted exactly: the
% same bits and lines as the same numbers given as doubles. Arrays stay
% double only.
bits = @(x) typecast(double(x(:)), 'uint64');
for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 2, 10, 7);
  P.max_iterations = 25;
  P.quiet = 0;
  name = [kind{1} '_optimizer'];
  P.tolerance = 0;
  Q = P;
  Q.B = int32(P.B);
  Q.C = uint8(P.C);
  Q.max_iterations = int16(P.max_iterations);
  Q.quiet = false;
  Q.tolerance = int8(0);
  doubles = [optimizer_args(P), {'CacheMB', 1, 'PrintEvery', 5}];
  expected_text = evalc('[expected, expected_info] = feval(name, doubles{:});');
  others = [optimizer_args(Q), {'CacheMB', true, 'PrintEvery', int64(5)}];
  text = evalc('[a, info] = feval(name, others{:});');
  assert(strcmp(text, expected_text) && isequal(bits(a), bits(expected)) ...
         && isequal(bits(info.gradient), bits(expected_info.gradient)), ...
         '%s: integer and logical scalars changed the run', name);
  % An array of another class is still refused.
  Q = P;
  Q.alpha = int32(P.alpha);
  try
    feval(name, optimizer_args(Q){:});
    error('%s took an int32 alpha', name);
  catch err
    assert(strcmp(err.identifier, [name ':notRealDouble']), '%s', err.message);
  end
end
% gamma too, in the gradient plug-in.
T = reshape([2 1; 1 3], 2, 1, 2);
g1 = coupled_gradient(T, T, [1; 1], [1; 1], [1; 1], [1; 2], [0; 0], [], [], 1, 1, 1, 2);
g2 = coupled_gradient(T, T, [1; 1], [1; 1], [1; 1], [1; 2], [0; 0], [], [], 1, true, int8(1), int32(2));
assert(isequal(bits(g1), bits(g2)), 'coupled_gradient: integer scalars changed the result');
