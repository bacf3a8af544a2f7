% build_mex from a clean copy of the sources, run exactly as the README writes
% it (addpath('mfiles'); build_mex, from the project folder): it prints no
% warning, the plug-ins land beside their help files and the project's
% version function and stay reachable after a cd, the caller's CXXFLAGS
% survive, and the plug-ins give the same bits as the ones the CMake build
% made. The caller's CXXFLAGS ask for fused
% multiply-adds (-march=native -ffp-contract=fast), so on a machine that has
% them the bits match only if build_mex turns contraction off. A second build
% into another folder returns that folder and copies the help files and the
% table of errors there.
1;

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
% The plug-ins and the builder kernel_tensor, in the order of plugins.txt.
[plugins, builders] = plugin_list(root);
plugins = [plugins, builders];
scratch = tempname();
mkdir(scratch);
old_flags = getenv('CXXFLAGS');
old_path = path();
old_dir = pwd();
unwind_protect
  for folder = {'core', 'gateways', 'mfiles'}
    copyfile(fullfile(root, folder{1}), fullfile(scratch, folder{1}));
  end
  copyfile(fullfile(root, 'CMakeLists.txt'), scratch);
  copyfile(fullfile(root, 'plugins.txt'), scratch);
  built = canonicalize_file_name(fullfile(scratch, 'mfiles'));
  assert(isempty(dir(fullfile(built, '*.mex'))), 'the copy already holds plug-ins');

  % Reference results from the plug-ins already on the path.
  randn('state', 11);
  B = 3;  C = 2;  N = 3;  S = B * (C + 1);
  P = randn(S, N, S);  Q2 = randn(S, N, S);  T = randn(S, N, S);
  n = 2 * S;
  sample = [(1:B)'; kron((1:B)', ones(C, 1))];
  component = [ones(B, 1); repmat((1:C)', B, 1)];
  si = [sample; sample];  ci = [component; component];  bl = ones(n, 1);
  group = [sample; B + sample];
  alpha = rand(n, 1);  p = randn(n, 1);  w = rand(N, 1);
  lb = zeros(n, 1);  ub = ones(n, 1);
  run_all = @() {coupled_gradient(P, Q2, si, bl, ci, alpha, p, lb, ub, w, B, C, 0.7), ...
                 coupled_optimizer(P, Q2, group, si, bl, ci, alpha, p, lb, ub, w, B, C, 0.7, 40, -Inf, 1), ...
                 grouped_gradient(T, sample, ones(S, 1), component, alpha(1:S), p(1:S), ...
                                  lb(1:S), ub(1:S), w, B, C), ...
                 grouped_optimizer(T, sample, ones(S, 1), component, alpha(1:S), p(1:S), ...
                                   lb(1:S), ub(1:S), w, B, C, 40, -Inf, 1), ...
                 kernel_tensor(struct('points', randn(S, 2), 'kernels', {{'rbf', 0.5; 'poly', [1 1 3]}}))};
  randn('state', 12);
  reference = run_all();

  setenv('CXXFLAGS', '-O2 -march=native -ffp-contract=fast');
  cd(scratch);
  lastwarn('');
  out = evalc("addpath('mfiles'); build_mex");
  assert(isempty(strfind(lower(out), 'warning')) && isempty(lastwarn()), 'build_mex warned:\n%s', out);
  assert(isempty(strfind(out, 'addpath')), 'build_mex left its folder off the path:\n%s', out);
  assert(strcmp(getenv('CXXFLAGS'), '-O2 -march=native -ffp-contract=fast'), 'build_mex left CXXFLAGS changed');
  assert(~isempty(strfind(out, built)), 'build_mex did not say where the plug-ins are');

  cd(old_dir);
  clear(plugins{:});
  for k = 1:numel(plugins)
    assert(isfile(fullfile(built, [plugins{k} '.mex'])), '%s.mex missing', plugins{k});
    assert(strcmp(fileparts(which(plugins{k})), built), '%s is not the new build', plugins{k});
    assert(exist(plugins{k}) == 3, '%s resolves to %d, not to the plug-in', plugins{k}, exist(plugins{k}));
  end
  clear('coupled_smo_version');
  assert(strcmp(fileparts(which('coupled_smo_version')), built), 'no coupled_smo_version beside the plug-ins');
  assert(strcmp(coupled_smo_version(), getenv('SMO_PROJECT_VERSION')), ...
         'build_mex wrote version %s', coupled_smo_version());
  randn('state', 12);
  again = run_all();
  for k = 1:numel(plugins)
    assert(isequal(typecast(again{k}(:), 'uint64'), typecast(reference{k}(:), 'uint64')), ...
           '%s: the build_mex plug-in gives other bits', plugins{k});
  end

  elsewhere = fullfile(scratch, 'elsewhere');
  out = evalc('where = build_mex(elsewhere);');
  assert(strcmp(where, canonicalize_file_name(elsewhere)), 'build_mex returned %s', where);
  assert(~isempty(strfind(out, sprintf('addpath(''%s'')', where))), 'build_mex did not say how to use %s', where);
  for k = 1:numel(plugins)
    assert(isfile(fullfile(where, [plugins{k} '.mex'])) && isfile(fullfile(where, [plugins{k} '.m'])), ...
           '%s and its help file are not both in %s', plugins{k}, where);
  end
  assert(isfile(fullfile(where, 'coupled_smo_errors.m')), 'the table of errors is not in %s', where);
  assert(isfile(fullfile(where, 'coupled_smo_version.m')), 'coupled_smo_version is not in %s', where);
unwind_protect_cleanup
  cd(old_dir);
  clear(plugins{:}, 'coupled_smo_version');
  path(old_path);
  if isempty(old_flags)
    unsetenv('CXXFLAGS');
  else
    setenv('CXXFLAGS', old_flags);
  end
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end_unwind_protect
