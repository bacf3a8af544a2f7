% The warnings of calls the optimizers take as they are: a start outside its
% bounds and a gradient at the solver's infinity reach Octave's warning
% machinery with their identifiers, and leave the result as it was.
bits = @(x) typecast(double(x(:)), 'uint64');
for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 2, 10, 5);
  name = [kind{1} '_optimizer'];
  plain = feval(name, optimizer_args(P){:});
  cases = {'infeasibleStart', 'alpha', 4, P.ub(4) + 1, 'variable 4 starts at'
           'infeasibleStart', 'lb', 2, P.ub(2) + 1, 'variable 2 has the lower bound'
           'gradientOutOfRange', 'gradient', 6, -1e12, 'at element 6, at or below -999999999999'};
  for c = 1:rows(cases)
    [reason, field, element, value, says] = cases{c, :};
    Q = P;
    Q.(field)(element) = value;
    id = [name ':' reason];
    lastwarn('');
    evalc('a = feval(name, optimizer_args(Q){:});');
    [message, raised] = lastwarn();
    assert(strcmp(raised, id), '%s, %s: warned "%s"', name, reason, raised);
    assert(~isempty(strfind(message, says)), '%s: "%s"', id, message);
  end
  lastwarn('');
  a = feval(name, optimizer_args(P){:});
  assert(isempty(lastwarn()), '%s warned on a sound call: %s', name, lastwarn());
  assert(isequal(bits(a), bits(plain)));
end
