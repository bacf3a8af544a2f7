function check_optimizer_edge_cases(P, varargin)
  % The gateway behaviours both optimizer plug-ins share, on problem P
  % (B = 3, n_vars = 10, and a run that needs more than three iterations).
  % Any further arguments are options passed to every call (such as
  % 'CacheMB', 0.01), which must leave every result and printed line as it
  % is without them.
  assert(P.B == 3 && numel(P.alpha) == 10);
  bits = @(x) typecast(double(x(:)), 'uint64');
  P.quiet = 0;
  options = varargin;
  run_optimizer = @(Q, varargin) run_with(Q, options, varargin{:});

  % A full run, which also leaves every caller array as it was.
  inputs = optimizer_args(P);
  before = cellfun(bits, inputs, 'UniformOutput', false);
  [full, full_text] = run_optimizer(P);
  assert(isequal(cellfun(bits, inputs, 'UniformOutput', false), before), ...
         'the call changed one of its inputs');
  [plain, plain_text] = run_with(P, {});
  assert(isequal(bits(full), bits(plain)) && strcmp(full_text, plain_text), ...
         'the options changed the result');
  steps = parse_progress(full_text, P);
  assert(rows(steps) > 3);
  moved = full ~= P.alpha;
  top_group = P.B * (1 + strcmp(P.kind, 'coupled'));
  assert(any(moved(P.group == top_group)), 'group %d never moved', top_group);

  % Iteration caps that truncate to 0 or below: alpha back as it came, silent.
  for cap = [0, -3, 0.9]
    for shape = {[10 1], [1 10], [2 5]}
      Q = P;
      Q.max_iterations = cap;
      Q.alpha = reshape(P.alpha, shape{1});
      [a, text] = run_optimizer(Q);
      assert(isequal(size(a), shape{1}), 'cap %g: result of size %s', cap, mat2str(size(a)));
      assert(isequal(bits(a), bits(P.alpha)), 'cap %g changed alpha', cap);
      assert(isempty(text), 'cap %g printed "%s"', cap, text);
    end
  end

  % A cap of 2.9 is 2: the first two of the full run's steps, and a result
  % identical to a cap of 2; a cap of 3 does run a third iteration.
  caps = [2, 2.9, 3];
  capped = cell(size(caps));
  for k = 1:numel(caps)
    cap = caps(k);
    [capped{k}, text] = run_optimizer(setfield(P, 'max_iterations', cap));
    n_lines = rows(parse_progress(text, P));
    assert(n_lines == fix(cap), 'cap %g ran %d iterations', cap, n_lines);
    assert(strncmp(text, full_text, numel(text)));
  end
  assert(isequal(bits(capped{1}), bits(capped{2})) && ~isequal(capped{2}, capped{3}));

  % Any shape of alpha: the result has that shape and the same values.
  for shape = {[1 10], [2 5]}
    Q = P;
    Q.alpha = reshape(P.alpha, shape{1});
    [a, text] = run_optimizer(Q);
    assert(isequal(size(a), shape{1}));
    assert(isequal(bits(a), bits(full)) && strcmp(text, full_text));
  end

  % quiet is truncated: 0.5 and -0.5 print, 1 and -1 do not; the result
  % never depends on it.
  for quiet = [0.5, -0.5, 1, -1]
    [a, text] = run_optimizer(setfield(P, 'quiet', quiet));
    assert(isequal(bits(a), bits(full)), 'quiet %g changed the result', quiet);
    if fix(quiet) == 0
      assert(strcmp(text, full_text), 'quiet %g did not print the same lines', quiet);
    else
      assert(isempty(text), 'quiet %g printed', quiet);
    end
  end

  % B of 3.7 is B = 3, for the layout and for the group count.
  [a, text] = run_optimizer(setfield(P, 'B', 3.7));
  assert(isequal(bits(a), bits(full)) && strcmp(text, full_text), 'B = 3.7 is not B = 3');

  % Inputs past the last are ignored when they are no options, silently
  % unless the first is text.
  lastwarn('');
  [a, text] = run_with(P, {}, 1, 'unused', ones(3));
  assert(isequal(bits(a), bits(full)) && strcmp(text, full_text), 'an extra input mattered');
  assert(isempty(lastwarn()), 'a number among the extra inputs warned');
  [a, text] = run_with(P, {}, 'unused', ones(3));
  [message, identifier] = lastwarn();
  % The captured text starts with the warning (and where it was raised).
  assert(strncmp(text, 'warning: ', 9), 'the warning was not printed');
  text = text(min([strfind(text, 'smo_iter'), numel(text) + 1]):end);
  assert(isequal(bits(a), bits(full)) && strcmp(text, full_text), 'an extra text mattered');
  assert(strcmp(identifier, [P.kind '_optimizer:unknownOption']), 'no warning: "%s"', identifier);
  position = numel(optimizer_args(P)) + 1;
  assert(~isempty(strfind(message, sprintf('argument %d (''unused'')', position))), message);

  % No variables: alpha comes back as it was and nothing is printed, with an
  % empty gradient and empty per-variable inputs.
  Q = P;
  Q.alpha = [0.25; -1; 3];
  [Q.sample_index, Q.block_label, Q.component_index, Q.group] = deal(zeros(0, 1));
  [Q.gradient, Q.lb, Q.ub] = deal([]);
  [a, text] = run_optimizer(Q);
  assert(isequal(size(a), [3 1]) && isequal(bits(a), bits(Q.alpha)) && isempty(text), ...
         'n_vars = 0 moved or printed');
end

function [a, text] = run_with(P, options, varargin)
  % The plug-in of P.kind on P's inputs, then any extra inputs, then the
  % options.
  [a, text] = feval('run_optimizer', P, varargin{:}, options{:});
end
