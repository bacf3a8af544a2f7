function make_instances(folder)
  % make_instances: writes the stored instances, tests/instances/*.mat, one
  % call of a plug-in each, with the outputs every host must reproduce bit
  % for bit. tests/octave/test_stored_instances.m checks the plug-ins against
  % them; README.md beside this file says what each file covers and what it
  % holds.
  %
  % Remake them from the project folder with
  %
  %     make instances
  %
  % which builds the Octave plug-ins and runs, through tools/octave.sh,
  %
  %     addpath('build/octave'); addpath('tests/instances'); make_instances
  %
  % make_instances(FOLDER) writes the files to FOLDER instead (to compare a
  % fresh set with the stored one, for instance).
  %
  % Every input is fixed by a seed or written out here, so a rerun writes the
  % same contents, and the same bytes too: the header text of each file is a
  % fixed one (Octave would write the time of writing there). A rerun changes
  % a file only where a plug-in's results changed, and then the change has
  % to be a deliberate one.
  %
  % The files (README.md has them in a table, with sizes and step counts):
  %
  %   grouped_gradient_random, grouped_gradient_n1, coupled_gradient_random_odd,
  %   coupled_gradient_n1
  %       the gradients on random problems (N = 1 in the _n1 ones, odd n in
  %       the _odd one)
  %   demo_coupled_gradient, demo_coupled_optimizer
  %       the two calls of examples/demo_coupled_solve.m
  %   grouped_optimizer_max_iterations, grouped_optimizer_stalled,
  %   coupled_optimizer_tolerance, coupled_optimizer_no_pair
  %       one run for each way a run ends (the no_pair one with C = 0)
  %   coupled_optimizer_cached
  %       a run with 'CacheMB', on a budget too small for every column
  %   grouped_gradient_points, grouped_optimizer_points,
  %   coupled_optimizer_points
  %       kernels given by their points and base kernels (rbf, linear and
  %       poly), the coupled one beside a tensor, with 'CacheMB'
  %
  % Each file holds one call:
  %
  %   plugin  the plug-in's name
  %   about   what the case is
  %   inputs  every input in call order (1 x k cell), options such as
  %           'CacheMB' included
  %   text    everything the call printed (the progress lines, quiet = 0)
  %   alpha   the first output of an optimizer
  %   info    its second output (iterations, stop, max_top, gradient)
  %   gradient  the output of a gradient plug-in
  %
  % No input holds a NaN or an infinity: a NaN that an operation makes has a
  % sign that depends on the processor, so no result would be the same on
  % every host. Zeros of both signs are in, on purpose.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  if nargin < 1
    folder = here;
  end
  addpath(fullfile(root, 'tests', 'octave'));   % make_convex_problem and its helpers
  addpath(fullfile(root, 'examples'));          % demo_coupled_problem
  cases = instance_cases();
  for k = 1:numel(cases)
    write_instance(fullfile(folder, [cases{k}.name '.mat']), cases{k});
  end
  printf('make_instances: %d files in %s\n', numel(cases), folder);
end

function cases = instance_cases()
  % One struct per file: name, plugin, about, inputs and, for an optimizer,
  % the stop the run must end with.
  cases = {};

  % The gradients on random problems.
  cases{end + 1} = gradient_case('grouped_gradient_random', 'grouped_gradient', 3, 2, 3, 12, 101, ...
      'grouped_gradient on a random problem: B = 3, C = 2, N = 3, n = 12');
  cases{end + 1} = gradient_case('grouped_gradient_n1', 'grouped_gradient', 3, 2, 1, 9, 102, ...
      'grouped_gradient on a random problem with one base kernel: B = 3, C = 2, N = 1, n = 9');
  cases{end + 1} = gradient_case('coupled_gradient_random_odd', 'coupled_gradient', 2, 2, 3, 13, 103, ...
      'coupled_gradient on a random problem with odd n: B = 2, C = 2, N = 3, n = 13 (h = 6)');
  cases{end + 1} = gradient_case('coupled_gradient_n1', 'coupled_gradient', 2, 3, 1, 16, 104, ...
      'coupled_gradient on a random problem with one base kernel: B = 2, C = 3, N = 1, n = 16');

  % The two calls of examples/demo_coupled_solve.m.
  d = cell(1, 14);
  [d{:}] = demo_coupled_problem('tensors');
  gradient_inputs = d([1:2, 4:14]);
  g = coupled_gradient(gradient_inputs{:});
  cases{end + 1} = struct('name', 'demo_coupled_gradient', 'plugin', 'coupled_gradient', ...
      'about', 'coupled_gradient: the first call of examples/demo_coupled_solve.m', ...
      'inputs', {gradient_inputs}, 'stop', '');
  cases{end + 1} = struct('name', 'demo_coupled_optimizer', 'plugin', 'coupled_optimizer', ...
      'about', ['coupled_optimizer: the second call of examples/demo_coupled_solve.m, ' ...
                'with its tolerance of 1e-9 (quiet = 0)'], ...
      'inputs', {[d(1:7), {g}, d(9:14), {100000, 1e-9, 0}]}, 'stop', 'tolerance');

  % The optimizers on convex problems of make_convex_problem, one per stop.
  cases{end + 1} = optimizer_case('grouped_optimizer_max_iterations', 'grouped', [3 2 3 14 201], ...
      40, 0, {}, 'max_iterations', ...
      'grouped_optimizer on a random convex problem, B = 3, C = 2, N = 3, n = 14, to its cap of 40');
  cases{end + 1} = optimizer_case('coupled_optimizer_tolerance', 'coupled', [3 2 2 17 202], ...
      1000, 1e-3, {}, 'tolerance', ...
      ['coupled_optimizer on a random convex problem with odd n, B = 3, C = 2, N = 2, n = 17, ' ...
       'to its tolerance of 1e-3']);
  cases{end + 1} = optimizer_case('coupled_optimizer_no_pair', 'coupled', [8 0 1 16 203], ...
      1000, 0, {}, 'no_pair', ...
      ['coupled_optimizer with C = 0 and N = 1 (every variable sample-level, so Q = 0): ' ...
       'steps to the bounds until no pair can move; B = 8, n = 16']);
  cases{end + 1} = optimizer_case('coupled_optimizer_cached', 'coupled', [3 2 3 21 204], ...
      1000, 1e-3, {'CacheMB', 0.002}, 'tolerance', ...
      ['coupled_optimizer with the kernel cache, on a random convex problem, B = 3, C = 2, ' ...
       'N = 3, n = 21, to its tolerance of 1e-3; the budget of 0.002 MiB (2097 bytes) is ' ...
       'too small for all 21 columns (180 bytes each)']);

  % Kernels given by points and base kernels.
  cases{end + 1} = points_gradient_case();
  cases{end + 1} = points_optimizer_case('grouped');
  cases{end + 1} = points_optimizer_case('coupled');

  % A pair that stalls: its step is below half an ulp of alpha, and the
  % gradient's update below half an ulp of the gradient, so the second step
  % changes no bit.
  T = reshape([1 0.99 0.99 1], 2, 1, 2);
  cases{end + 1} = struct('name', 'grouped_optimizer_stalled', 'plugin', 'grouped_optimizer', ...
      'about', ['grouped_optimizer on two variables in one group whose gradients differ by ' ...
                'one ulp: the second step changes no bit, so the run stalls'], ...
      'inputs', {{T, [1; 1], [1; 1], [1; 1], [4; 4], [1 + 2^-52; 1], [-10; -10], [10; 10], ...
                  1, 1, 1, 1000, 0, 0}}, ...
      'stop', 'stalled');
end

function c = gradient_case(name, plugin, B, C, N, n, seed, about)
  % A random gradient problem: values from 1e-4 to 1e4 in size, so a sum
  % in another order shows in the bits, with some zeros in alpha; tags with
  % fractions that truncate away; five block labels, of which -0.5 and 0.7
  % truncate to the same 0. The last tag position read gets a label of its
  % own, and the last variable p = -0 and alpha = -0, so the sign of a zero
  % result depends on every product subtracted.
  rand('state', seed);
  randn('state', seed);
  S = B * (C + 1);
  draw = @(varargin) randn(varargin{:}) .* 10 .^ randi([-4 4], varargin{:});
  alpha = draw(n, 1);
  alpha(rand(n, 1) < 0.2) = 0;
  alpha(n) = -0;
  p = draw(n, 1);
  p(n) = -0;
  w = draw(N, 1);
  labels = [1 2 2.5 -0.5 0.7];
  sample_index = randi(B, n, 1) + 0.9 * rand(n, 1);
  component_index = randi(C, n, 1) + 0.9 * rand(n, 1);
  block_label = labels(randi(numel(labels), n, 1)).';
  if strcmp(plugin, 'coupled_gradient')
    read = n - floor(n / 2);
    block_label(read) = 9;
    inputs = {draw(S, N, S), draw(S, N, S), sample_index, block_label, component_index, ...
              alpha, p, [], [], w, B, C, 0.8};
  else
    block_label(n) = 9;
    inputs = {draw(S, N, S), sample_index, block_label, component_index, alpha, p, [], [], ...
              w, B, C};
  end
  c = struct('name', name, 'plugin', plugin, 'about', about, 'inputs', {inputs}, 'stop', '');
end

function kernel = random_description(S, d, seed, kernels)
  % S points of d features, values from 1e-2 to 1e2 in size and of either
  % sign, so that a sum over the features in another order shows in the bits.
  randn('state', seed);
  rand('state', seed);
  points = randn(S, d) .* 10 .^ (4 * rand(S, d) - 2);
  kernel = struct('points', points, 'kernels', {kernels});
end

function c = points_gradient_case()
  % grouped_gradient with a description of all three kinds of base kernel,
  % on the random tags and values of gradient_case.
  B = 3; C = 2; n = 12;
  c = gradient_case('grouped_gradient_points', 'grouped_gradient', B, C, 3, n, 105, '');
  c.inputs{1} = random_description(B * (C + 1), 5, 106, ...
      {'rbf', 0.013; 'linear', []; 'poly', [1e-3, 0.5, 3]});
  c.about = ['grouped_gradient with its kernel given by points (S = 9, d = 5) and base kernels ' ...
             'rbf 0.013, linear and poly [1e-3 0.5 3], B = 3, C = 2, n = 12'];
end

function c = points_optimizer_case(kind)
  % A convex problem whose kernel is given by points: every variable of a
  % sample in its group, alpha inside [0, 0.6] with each group's sum 1, the
  % gradient p - Q*alpha from the gradient plug-in on the same kernel, and
  % non-negative weights over positive semi-definite base kernels (rbf,
  % linear, and poly with a > 0 and c >= 0). The coupled case gives its
  % secondary kernel as a tensor (kernel_tensor of a second description)
  % and runs with a cache too small for every column.
  B = 4; C = 2; S = B * (C + 1);
  randn('state', 301);
  points = randn(S, 4);
  kernels = {'rbf', 0.35; 'linear', []; 'poly', [0.25, 1, 2]};
  primary = struct('points', points, 'kernels', {kernels});
  w = [0.5; 0.2; 0.3];
  sample_of = [(1:B)'; kron((1:B)', ones(C, 1))];
  component_of = [ones(B, 1); repmat((1:C)', B, 1)];
  p_half = 1 + points([B*C + (1:B)'; (1:B*C)'], 1);
  if strcmp(kind, 'grouped')
    n = S;
    alpha = ones(n, 1) / (C + 1);
    g = grouped_gradient(primary, sample_of, ones(n, 1), component_of, alpha, p_half, ...
                         [], [], w, B, C);
    inputs = {primary, sample_of, ones(n, 1), component_of, alpha, g, zeros(n, 1), ...
              0.6 * ones(n, 1), w, B, C, 1000, 1e-6, 0};
    about = ['grouped_optimizer with its kernel given by points (S = 12, d = 4) and base ' ...
             'kernels rbf 0.35, linear and poly [0.25 1 2], B = 4, C = 2, n = 12, to its ' ...
             'tolerance of 1e-6'];
  else
    n = 2 * S;
    gamma = 2;
    secondary = kernel_tensor(struct('points', points(:, 1:2), 'kernels', {kernels}));
    tags = {[sample_of; sample_of], ones(n, 1), [component_of; component_of]};
    alpha = ones(n, 1) / (C + 1);
    p = [p_half; p_half];
    g = coupled_gradient(primary, secondary, tags{:}, alpha, p, [], [], w, B, C, gamma);
    inputs = [{primary, secondary, [sample_of; B + sample_of]}, tags, ...
              {alpha, g, zeros(n, 1), 0.6 * ones(n, 1), w, B, C, gamma, 1000, 1e-6, 0, ...
               'CacheMB', 0.002}];
    about = ['coupled_optimizer with its primary kernel given by points (S = 12, d = 4; rbf ' ...
             '0.35, linear, poly [0.25 1 2]) and its secondary as a tensor, B = 4, C = 2, ' ...
             'n = 24, gamma = 2, ''CacheMB'' 0.002, to its tolerance of 1e-6'];
  end
  c = struct('name', [kind '_optimizer_points'], 'plugin', [kind '_optimizer'], ...
             'about', about, 'inputs', {inputs}, 'stop', 'tolerance');
end

function c = optimizer_case(name, kind, problem, max_iterations, tolerance, options, stop, about)
  % A convex problem of make_convex_problem (problem = [B C N n seed]),
  % printing its progress lines.
  P = make_convex_problem(kind, problem(1), problem(2), problem(3), problem(4), problem(5));
  P.max_iterations = max_iterations;
  P.tolerance = tolerance;
  P.quiet = 0;
  c = struct('name', name, 'plugin', [kind '_optimizer'], 'about', about, ...
             'inputs', {[optimizer_args(P), options]}, 'stop', stop);
end

function write_instance(file, c)
  % Calls the plug-in, keeps what it returned and printed, and saves it all.
  R.plugin = c.plugin;
  R.about = c.about;
  R.inputs = c.inputs;
  inputs = c.inputs;
  plugin = c.plugin;
  if isempty(c.stop)
    R.text = evalc('R.gradient = feval(plugin, inputs{:});');
  else
    R.text = evalc('[R.alpha, R.info] = feval(plugin, inputs{:});');
    % objective_change came after the first files were made; the instance
    % suites check it against Q, so no file stores it and every file holds
    % the same fields.
    R.info = rmfield(R.info, 'objective_change');
    if ~strcmp(R.info.stop, c.stop)
      error('make_instances: %s ended with ''%s'', not ''%s''', file, R.info.stop, c.stop);
    end
  end
  save('-v7', file, '-struct', 'R');
  fixed_header(file);
end

function fixed_header(file)
  % The first 116 bytes of a MAT-file are free text, where Octave writes the
  % time; a fixed text makes a remade file byte for byte the same.
  text = sprintf('MATLAB 5.0 MAT-file, written by Octave %s for coupled_smo (make_instances.m)', ...
                 OCTAVE_VERSION);
  fid = fopen(file, 'r+');
  fwrite(fid, [text, repmat(' ', 1, 116 - numel(text))], 'char');
  fclose(fid);
end
