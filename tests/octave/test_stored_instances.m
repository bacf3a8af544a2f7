function test_stored_instances()
  % The stored instances, tests/instances/*.mat (made by make_instances.m
  % there): the plug-in each one names, called with its stored inputs, returns
  % every stored output with the same bits and prints the stored text; an
  % optimizer with one output and with two.
  folder = fullfile(fileparts(fileparts(mfilename('fullpath'))), 'instances');
  files = dir(fullfile(folder, '*.mat'));
  assert(~isempty(files), 'no stored instances in %s', folder);
  for k = 1:numel(files)
    check_instance(fullfile(folder, files(k).name), files(k).name);
  end
end

function check_instance(file, name)
  R = load(file);
  optimizers = {'coupled_optimizer', 'grouped_optimizer'};
  gradients = {'coupled_gradient', 'grouped_gradient'};
  assert(isfield(R, 'plugin') && any(strcmp(R.plugin, [optimizers, gradients])), ...
         '%s: no plug-in named', name);
  if any(strcmp(R.plugin, optimizers))
    outputs = {'alpha', 'info'};
  else
    outputs = {'gradient'};
  end
  fields = sort([{'plugin', 'about', 'inputs', 'text'}, outputs]);
  assert(isequal(sort(fieldnames(R))', fields), '%s: holds %s, not %s', name, ...
         strjoin(sort(fieldnames(R))', ', '), strjoin(fields, ', '));
  assert(ischar(R.about) && ~isempty(R.about), '%s: about is no text', name);
  assert(iscell(R.inputs), '%s: inputs is no cell array', name);

  plugin = R.plugin;
  inputs = R.inputs;
  where = @(what) sprintf('%s: %s', name, what);
  if numel(outputs) == 1
    text = evalc('g = feval(plugin, inputs{:});');
    assert_same_bits(g, R.gradient, where('gradient'));
    same_text(text, R.text, where('text'));
    return;
  end
  text = evalc('[alpha, info] = feval(plugin, inputs{:});');
  assert_same_bits(alpha, R.alpha, where('alpha'));
  same_text(text, R.text, where('text'));
  % The stored fields come first, in their order; objective_change, made
  % after the instances, is checked against the objective from Q.
  stored = fieldnames(R.info);
  assert(isequal(fieldnames(info), [stored; {'objective_change'}]), ...
         '%s: info has fields %s, stored %s and objective_change', ...
         name, strjoin(fieldnames(info)', ', '), strjoin(stored', ', '));
  check_objective_change(R, alpha, info, where);
  for f = stored'
    if ischar(R.info.(f{1}))
      same_text(info.(f{1}), R.info.(f{1}), where(['info.' f{1}]));
    else
      assert_same_bits(info.(f{1}), R.info.(f{1}), where(['info.' f{1}]));
    end
  end
  text = evalc('alpha = feval(plugin, inputs{:});');
  assert_same_bits(alpha, R.alpha, where('alpha (without info)'));
  same_text(text, R.text, where('text (without info)'));
end

function check_objective_change(R, alpha, info, where)
  % info.objective_change against f(alpha) - f(alpha0) from the
  % materialised Q, with p = gradient0 + Q*alpha0, to rounding.
  in = R.inputs;
  for k = 1:2                               % a kernel given by points: its tensor
    if isstruct(in{k})
      in{k} = kernel_tensor(in{k});
    end
  end
  if strcmp(R.plugin, 'coupled_optimizer')
    a0 = in{7}; g0 = in{8}; n = numel(a0);
    P.Q = materialise_coupled_q(in{1}, in{2}, in{4}, in{5}, in{6}, in{11}, fix(in{12}), ...
                                fix(in{13}), n, in{14});
  else
    a0 = in{5}; g0 = in{6}; n = numel(a0);
    P.Q = materialise_q(in{1}, in{2}, in{3}, in{4}, in{9}, fix(in{10}), fix(in{11}), n);
  end
  P.p = g0(:) + P.Q * a0(:);
  before = qp_objective(P, a0);
  after = qp_objective(P, alpha);
  scale = max([1, abs(before), abs(after)]);
  assert(abs(info.objective_change - (after - before)) <= 1e-12 * scale, ...
         '%s: objective_change %.17g, from Q %.17g', where('info.objective_change'), ...
         info.objective_change, after - before);
end

function same_text(got, expected, what)
  % Raises an error naming WHAT, and the first line that differs, unless GOT
  % is the text EXPECTED.
  if ischar(got) && strcmp(got, expected)
    return;
  end
  assert(ischar(got), '%s: got a %s, not text', what, class(got));
  got_lines = strsplit(got, "\n");
  expected_lines = strsplit(expected, "\n");
  for k = 1:min(numel(got_lines), numel(expected_lines))
    if ~strcmp(got_lines{k}, expected_lines{k})
      error('%s: line %d is "%s", expected "%s"', what, k, got_lines{k}, expected_lines{k});
    end
  end
  error('%s: %d lines, expected %d', what, numel(got_lines), numel(expected_lines));
end
