% build_mex's MATLAB branch, which BUILD_MEX_HOST=matlab takes under Octave,
% run with the stand-in mex of tests/matlab_standin first on the path, once
% for each compiler that mex -setup may have selected. For every plug-in in
% plugins.txt the mex call names its gateway source, the folders core/ and
% gateways/, the 32-bit-compatible array API and libut, the plug-in's name
% and the output folder; the compiler's own flags are kept, and the ones that
% count come last: C++17 and no contraction, and -O3 with GCC. With GCC the
% stand-in compiles each call and links it against the substitute host with
% no undefined symbol, so the sources, folders and API are the right ones.
% The help files, the table of errors and coupled_smo_version.m land beside
% the plug-ins. Without a compiler build_mex says how to set one up and
% compiles nothing.
1;

% The value of the last option in FLAGS that starts with PREFIX ('' when
% there is none): the one the compiler obeys.
function value = last_option(flags, prefix)
  tokens = strsplit(strtrim(flags), ' ');
  tokens = tokens(strncmp(tokens, prefix, numel(prefix)));
  value = '';
  if ~isempty(tokens)
    value = tokens{end}(numel(prefix) + 1:end);
  end
end

function value = after(args, option)
  at = find(strcmp(args, option));
  assert(isscalar(at) && at < numel(args), 'mex got %d %s options', numel(at), option);
  value = args{at + 1};
end

function check_call(call, plugin, root, outdir, row, defaults)
  args = call.args;
  sources = args(cellfun(@(a) a(1) ~= '-' && isfile(a), args));
  assert(isequal(sources, {fullfile(root, 'gateways', [plugin '.cpp'])}), ...
         '%s: mex got the sources %s', plugin, strjoin(sources, ', '));
  for option = {['-I' fullfile(root, 'core')], ['-I' fullfile(root, 'gateways')], ...
                '-compatibleArrayDims', '-lut'}
    assert(any(strcmp(args, option{1})), '%s: mex did not get %s', plugin, option{1});
  end
  for option = {'-output', plugin; '-outdir', outdir}'
    got = after(args, option{1});
    assert(strcmp(got, option{2}), '%s: mex %s %s', plugin, option{1}, got);
  end
  for name = fieldnames(defaults)'
    value = call.variables.(name{1});
    own = defaults.(name{1});
    assert(strncmp(value, own, numel(own)), '%s: %s lost mex''s own flags: %s', ...
           plugin, name{1}, value);
    assert(any(strcmp(name{1}, row.flags(:, 1))) || strcmp(value, own), ...
           '%s: %s changed for %s: %s', plugin, name{1}, row.compiler, value);
  end
  for k = 1:size(row.flags, 1)
    [name, prefix, expected] = row.flags{k, :};
    got = last_option(call.variables.(name), prefix);
    assert(strcmp(got, expected), '%s: the last %s in %s is "%s", not "%s"', ...
           plugin, prefix, name, got, expected);
  end
end

global mex_standin
root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
standin = fullfile(root, 'tests', 'matlab_standin');
[plugins, builders] = plugin_list(root);
plugins = [plugins, builders];
version = getenv('SMO_PROJECT_VERSION');
% compiler (ShortName), the last value of each flag that must hold, whether
% the stand-in compiles, the error build_mex raises
table = struct( ...
  'compiler', {'g++', 'MSVCPP170', ''}, ...
  'flags', {{'CXXFLAGS', '-std=', 'c++17'; 'CXXFLAGS', '-ffp-contract=', 'off'; ...
             'CXXOPTIMFLAGS', '-O', '3'}, ...
            {'COMPFLAGS', '/std:', 'c++17'; 'COMPFLAGS', '/fp:', 'precise'}, ...
            cell(0, 3)}, ...
  'compiles', {true, false, false}, ...
  'error', {'', '', 'build_mex:noCompiler'});

scratch = tempname();
mkdir(scratch);
old_path = path();
old_host = getenv('BUILD_MEX_HOST');
old_warning = warning('off', 'Octave:shadowed-function');
unwind_protect
  % build_mex from the sources, after everything else: its folder's help files
  % are not to hide the plug-ins already on the path.
  addpath(fullfile(root, 'mfiles'), '-end');
  addpath(standin);
  assert(strcmp(fileparts(which('mex')), standin), 'the stand-in mex is not first on the path');
  defaults = mex.default_variables();
  setenv('BUILD_MEX_HOST', 'matlab');
  for row = table
    outdir = fullfile(scratch, sprintf('compiler_%s', regexprep(row.compiler, '\W', '_')));
    mkdir(outdir);
    outdir = canonicalize_file_name(outdir);
    mex_standin = struct('compiler', row.compiler, 'calls', []);
    raised = struct('identifier', '', 'message', '');
    try
      out = evalc('build_mex(outdir);');
    catch raised
    end
    assert(strcmp(raised.identifier, row.error), '%s: build_mex raised "%s": %s', ...
           row.compiler, raised.identifier, raised.message);
    if ~isempty(row.error)
      assert(isempty(mex_standin.calls), 'build_mex called mex with no compiler selected');
      continue;
    end

    calls = mex_standin.calls;
    assert(numel(calls) == numel(plugins), '%s: %d mex calls for %d plug-ins', ...
           row.compiler, numel(calls), numel(plugins));
    for k = 1:numel(plugins)
      plugin = plugins{k};
      check_call(calls(k), plugin, root, outdir, row, defaults);
      built = fullfile(outdir, [plugin '.mexa64']);
      assert(isfile(built) == row.compiles && isempty(calls(k).command) ~= row.compiles, ...
             '%s: %s compiled: %d, expected %d', row.compiler, plugin, isfile(built), row.compiles);
      if row.compiles
        [status, symbols] = system(sprintf('nm -D --defined-only ''%s''', built));
        exported = regexp(symbols, '\sT mexFunction$', 'lineanchors', 'once');
        assert(status == 0 && ~isempty(exported), ...
               '%s does not export mexFunction:\n%s', built, symbols);
      end
      help_file = fullfile(outdir, [plugin '.m']);
      assert(isfile(help_file) && strcmp(fileread(help_file), ...
                                         fileread(fullfile(root, 'mfiles', [plugin '.m']))), ...
             '%s: %s is not the help file of %s', row.compiler, help_file, plugin);
    end
    assert(isfile(fullfile(outdir, 'coupled_smo_errors.m')), ...
           '%s: the table of errors is not in %s', row.compiler, outdir);
    version_file = fullfile(outdir, 'coupled_smo_version.m');
    assert(isfile(version_file) ...
           && ~isempty(strfind(fileread(version_file), sprintf('version = ''%s'';', version))), ...
           '%s: %s does not hold version %s', row.compiler, version_file, version);
    assert(~isempty(strfind(out, outdir)), ...
           '%s: build_mex did not say where the plug-ins are:\n%s', row.compiler, out);
  end
unwind_protect_cleanup
  path(old_path);
  warning(old_warning);
  if isempty(old_host)
    unsetenv('BUILD_MEX_HOST');
  else
    setenv('BUILD_MEX_HOST', old_host);
  end
  clear -global mex_standin
  confirm_recursive_rmdir(false);
  rmdir(scratch, 's');
end_unwind_protect
