% The Octave package from packaging/make_dist.sh (what `make dist` runs),
% installed into a scratch prefix: the plug-ins it builds are the ones
% called, `help` prints their help text, the package carries the table of
% error identifiers with every reason the gateways raise, their bits equal the
% CMake build's (the caller's CXXFLAGS ask for fused multiply-adds, which the
% package's Makefile must turn off), the version is the one CMakeLists.txt
% sets, and `pkg test` passes every test of the package.
1;

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
[plugins, builders] = plugin_list(root);
plugins = [plugins, builders];
scratch = tempname();
mkdir(scratch);
scratch = canonicalize_file_name(scratch);
old_dir = pwd();
old_path = path();
old_flags = getenv('CXXFLAGS');
[old_prefix, old_archprefix] = pkg('prefix');
unwind_protect
  [status, out] = system(sprintf('"%s" "%s"', fullfile(root, 'packaging', 'make_dist.sh'), scratch));
  assert(status == 0, 'make_dist.sh failed: %s', out);
  tarball = strtrim(out);
  assert(isfile(tarball), 'no tarball at %s', tarball);

  % Reference results from the CMake build, then that build off the path.
  T = reshape([3 2; 2 3], 2, 1, 2);
  P = reshape([1 0; 0 0], 2, 1, 2);
  S2 = reshape([2 0; 0 0], 2, 1, 2);
  t = [1; 1];
  randn('state', 5);
  B = 3;  C = 2;  N = 2;  S = B * (C + 1);
  R1 = randn(S, N, S);  R2 = randn(S, N, S);
  sample = [(1:B)'; kron((1:B)', ones(C, 1))];
  component = [ones(B, 1); repmat((1:C)', B, 1)];
  si = [sample; sample];  ci = [component; component];  bl = ones(2 * S, 1);
  alpha = rand(2 * S, 1);  p = randn(2 * S, 1);  w = rand(N, 1);
  solve = @() coupled_optimizer(R1, R2, [sample; B + sample], si, bl, ci, alpha, p, ...
                                zeros(2 * S, 1), ones(2 * S, 1), w, B, C, 0.7, 40, -Inf, 1);
  reference = solve();
  for k = 1:numel(plugins)
    folder = fileparts(which(plugins{k}));
    while ~isempty(folder)
      rmpath(folder);
      folder = fileparts(which(plugins{k}));
    end
  end
  clear(plugins{:});

  prefix = fullfile(scratch, 'packages');
  pkg('prefix', prefix, prefix);
  pkg('local_list', fullfile(scratch, 'local_list'));
  pkg('global_list', fullfile(scratch, 'global_list'));
  setenv('CXXFLAGS', '-O2 -march=native -ffp-contract=fast');
  pkg('install', '-local', tarball);
  pkg('load', 'coupled_smo');

  for k = 1:numel(plugins)
    file = which(plugins{k});
    assert(strncmp(file, prefix, numel(prefix)) && strcmp(file(end-3:end), '.mex'), ...
           '%s resolves to %s, not to the package''s plug-in', plugins{k}, file);
    text = evalc(sprintf('help %s', plugins{k}));
    assert(~isempty(strfind(text, [upper(plugins{k}) '  '])), 'help %s has no H1 line', plugins{k});
    assert(~isempty(strfind(text, 'Inputs, by position')), 'help %s lists no inputs', plugins{k});
    assert(isempty(strfind(text, '!test')), 'help %s shows the tests', plugins{k});
  end
  % The version CMakeLists.txt sets, in DESCRIPTION and in coupled_smo_version.
  expected = getenv('SMO_PROJECT_VERSION');
  info = pkg('list', 'coupled_smo');
  assert(strcmp(info{1}.version, expected), 'the package is version %s', info{1}.version);
  file = which('coupled_smo_version');
  assert(strncmp(file, prefix, numel(prefix)), 'coupled_smo_version resolves to %s', file);
  assert(strcmp(coupled_smo_version(), expected), 'the package''s coupled_smo_version returns %s', ...
         coupled_smo_version());

  text = evalc('help coupled_optimizer');
  assert(~isempty(strfind(text, 'smo_iter')), 'help coupled_optimizer has no progress line');

  % The table of error identifiers ships with the package and names every
  % reason the plug-ins raise; the help texts point to it and to nothing the
  % package leaves out.
  file = which('coupled_smo_errors');
  assert(strncmp(file, prefix, numel(prefix)), 'coupled_smo_errors resolves to %s', file);
  table = evalc('coupled_smo_errors');
  assert(strcmp(table, evalc('help coupled_smo_errors')), 'coupled_smo_errors does not print its help');
  raised = {};
  for source = [dir(fullfile(root, 'core', 'api', '*.hpp')); dir(fullfile(root, 'gateways', '*.hpp')); ...
                dir(fullfile(root, 'gateways', '*.cpp'))]'
    code = fileread(fullfile(source.folder, source.name));
    found = regexp(code, ['(?:\<fail\w*\s*\((?:[^,"()]*,)?|\<raise_error\s*\(\s*\w+\s*,|' ...
                          '\<make_diagnostic\s*\()\s*"(\w+)"'], 'tokens');
    raised = [raised, cellfun(@(t) t{1}, found, 'UniformOutput', false)];
  end
  raised = unique(raised);
  assert(numel(raised) >= 15, 'found only %d error reasons in the solver layer and the gateways', numel(raised));
  for k = 1:numel(raised)
    assert(~isempty(regexp(table, ['\n\s+' raised{k} '\s'], 'once')), ...
           'coupled_smo_errors does not list %s', raised{k});
  end
  for k = 1:numel(plugins)
    text = evalc(sprintf('help %s', plugins{k}));
    assert(~isempty(strfind(text, 'help coupled_smo_errors')), 'help %s does not point to the error table', plugins{k});
    assert(isempty(strfind(text, 'README')), 'help %s points to the README, which the package leaves out', plugins{k});
  end

  g = coupled_gradient(P, S2, t, t, t, [0; 1], [0.5; 0], [], [], 1, 1, 1, 1);
  assert(isequal(g, [-1.5; -2]), 'coupled_gradient from the package gives a wrong result');
  a = grouped_optimizer(T, t, t, t, [0; 1], [0; -3], [0; 0], t, 1, 1, 1, 10, 0.5, 1);
  assert(isequal(a, [1; 0]), 'grouped_optimizer from the package gives a wrong result');
  assert(isequal(typecast(solve(), 'uint64'), typecast(reference, 'uint64')), ...
         'the package''s coupled_optimizer gives other bits than the CMake build');

  % pkg test runs the tests in the package's files from their own folder and
  % writes its log into the current one.
  cd(scratch);
  report = evalc('pkg test coupled_smo');
  counts = regexp(report, '(\w+)\.m\s*\.*\s*pass\s+(\d+)/(\d+)', 'tokens');
  tested = [plugins, {'coupled_smo_version'}];
  assert(numel(counts) == numel(tested), 'pkg test ran %d files:\n%s', numel(counts), report);
  for k = 1:numel(counts)
    assert(any(strcmp(counts{k}{1}, tested)), 'pkg test ran %s.m', counts{k}{1});
    assert(str2double(counts{k}{3}) > 0 && strcmp(counts{k}{2}, counts{k}{3}), ...
           'pkg test: %s.m passed %s of %s', counts{k}{:});
  end
unwind_protect_cleanup
  cd(old_dir);
  if isempty(old_flags)
    unsetenv('CXXFLAGS');
  else
    setenv('CXXFLAGS', old_flags);
  end
  % The package lists stay pointed at the scratch files: pointing pkg back
  % at the default ones would create them, and this process ends here.
  pkg('prefix', old_prefix, old_archprefix);
  path(old_path);
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end_unwind_protect
