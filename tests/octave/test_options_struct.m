% The optimizers' options as one struct, as MATLAB users pass optimiser
% settings: the same result and lines as the name-value pairs, field names in
% any case, an unknown field warned about and ignored, a bad value refused.
bits = @(x) typecast(double(x(:)), 'uint64');
for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 2, 10, 6);
  P.quiet = 0;
  P.max_iterations = 30;
  name = [kind{1} '_optimizer'];
  args = optimizer_args(P);
  pairs_text = evalc('[a, info] = feval(name, args{:}, ''CacheMB'', 1, ''PrintEvery'', 4);');
  opts = struct('cachemb', 1, 'PrintEvery', 4);
  struct_text = evalc('[b, binfo] = feval(name, args{:}, opts);');
  assert(strcmp(pairs_text, struct_text) && isequal(bits(a), bits(b)) ...
         && isequal(bits(info.gradient), bits(binfo.gradient)), '%s: the struct differs', name);
  % 'auto' in any case, in a struct too: the same bits and lines.
  auto_text = evalc('[c, cinfo] = feval(name, args{:}, struct(''CacheMB'', ''AUTO''), ''PrintEvery'', 4);');
  assert(strcmp(pairs_text, auto_text) && isequal(bits(a), bits(c)) ...
         && isequal(bits(info.gradient), bits(cinfo.gradient)), '%s: ''auto'' differs', name);

  opts.Verbose = true;
  lastwarn('');
  evalc('c = feval(name, args{:}, opts);');
  [message, id] = lastwarn();
  assert(strcmp(id, [name ':unknownOption']) && ~isempty(strfind(message, '''Verbose''')), ...
         '%s: warned %s "%s"', name, id, message);
  assert(isequal(bits(c), bits(a)), '%s: an unknown field changed the result', name);

  try
    feval(name, args{:}, struct('TimeLimit', -1));
    error('%s took a negative TimeLimit in a struct', name);
  catch err
    assert(strcmp(err.identifier, [name ':badOption']), '%s: %s', name, err.message);
    assert(~isempty(strfind(err.message, 'its field ''TimeLimit''')), '%s', err.message);
  end
end
