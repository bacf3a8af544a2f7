function outdir = build_mex (outdir)
%BUILD_MEX  Compile the four coupled_smo plug-ins with the host's own mex.
%
%   build_mex
%   build_mex(OUTDIR)
%   OUTDIR = build_mex(...)
%
%   Compiles coupled_gradient, coupled_optimizer, grouped_gradient and
%   grouped_optimizer from the project's gateways/ and core/ folders with the mex command of the
%   running host, MATLAB or GNU Octave, and puts them in OUTDIR: by default
%   the folder of this file (mfiles/), where their help files already are.
%   When OUTDIR is another folder the help files (and coupled_smo_errors.m,
%   the table of error identifiers) are copied there too, so that "help
%   coupled_optimizer" works wherever the plug-ins go. Add OUTDIR to the path
%   (addpath) to use them.
%
%   From the project folder:
%
%       addpath('mfiles'); build_mex
%
%   A relative path entry such as 'mfiles' would stop naming the folder at
%   the next cd, so build_mex makes it absolute, in its place on the path:
%   the plug-ins stay reachable from any folder.
%
%   The results of the plug-ins are fixed to the bit only when the compiler
%   does not contract a*b + c into a fused multiply-add, so every build gets
%   the flag that forbids it: -ffp-contract=off for GCC and Clang, /fp:precise
%   (which does not contract) for Microsoft Visual C++. The sources are C++17
%   and, with GCC and Clang, compiled with -O3.
%   Under MATLAB the plug-ins use the 32-bit-compatible array API
%   (-compatibleArrayDims) and link MATLAB's libut (-lut), whose interrupt
%   flag lets Ctrl-C stop a call; under Octave, mex is mkoctfile --mex.
%
%   Beside the plug-ins it writes coupled_smo_version.m, which returns the
%   version that the project's CMakeLists.txt sets.
%
%   See also mex, coupled_optimizer, coupled_gradient, grouped_optimizer,
%   grouped_gradient.

  here = fileparts (mfilename ('fullpath'));
  root = fileparts (here);
  make_path_entry_absolute (here);
  if (nargin < 1 || isempty (outdir))
    outdir = here;
  end
  if (~ exist (outdir, 'dir'))
    mkdir (outdir);
  end
  outdir = absolute_folder (outdir);

  plugins = plugin_names (root);
  includes = {['-I' fullfile(root, 'core')], ['-I' fullfile(root, 'gateways')]};
  for k = 1:numel (plugins)
    source = fullfile (root, 'gateways', [plugins{k} '.cpp']);
    if (~ exist (source, 'file'))
      error ('build_mex:missingSource', 'build_mex: %s not found', source);
    end
  end
  version = project_version (root);

  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0 && ~ matlab_branch_forced ();
  for k = 1:numel (plugins)
    name = plugins{k};
    source = fullfile (root, 'gateways', [name '.cpp']);
    fprintf ('build_mex: compiling %s\n', name);
    clear (name);          % unload an older build so that it can be replaced
    if (in_octave)
      build_with_octave (name, source, includes, outdir);
    else
      build_with_matlab (name, source, includes, outdir);
    end
    help_file = fullfile (here, [name '.m']);
    if (~ strcmp (outdir, here) && exist (help_file, 'file'))
      copyfile (help_file, outdir);
    end
  end

  errors_file = fullfile (here, 'coupled_smo_errors.m');
  if (~ strcmp (outdir, here) && exist (errors_file, 'file'))
    copyfile (errors_file, outdir);
  end
  write_version_function (fullfile (here, 'coupled_smo_version.m.in'), ...
                          fullfile (outdir, 'coupled_smo_version.m'), version);

  % A folder already on the path has to be looked at again to find the new
  % plug-ins before the next prompt.
  rehash ();

  fprintf ('build_mex: %s in %s\n', strjoin (strcat (plugins, ['.' mexext]), ', '), outdir);
  if (~ any (strcmp (outdir, strsplit (path, pathsep))))
    fprintf ('build_mex: to use them, run  addpath(''%s'')\n', outdir);
  end
  if (nargout == 0)
    clear outdir;
  end
end

function names = plugin_names (root)
  % The plug-ins, one per line of plugins.txt (a line starting with # is a
  % comment), then the builders, "builder <name>" there.
  lines = regexp (fileread (fullfile (root, 'plugins.txt')), '\r?\n', 'split');
  names = lines(~ cellfun ('isempty', regexp (lines, '^[a-z_]+$', 'once')));
  builders = lines(~ cellfun ('isempty', regexp (lines, '^builder [a-z_]+$', 'once')));
  names = [names, regexprep(builders, '^builder ', '')];
end

% BUILD_MEX_HOST=matlab takes the MATLAB branch under Octave as well. It exists
% for the project's test of that branch (tests/octave/test_build_mex_matlab.m),
% which runs it with a stand-in mex where no MATLAB is installed; nothing else
% sets it, and under MATLAB it changes nothing.
function forced = matlab_branch_forced ()
  forced = strcmp (getenv ('BUILD_MEX_HOST'), 'matlab');
end

function build_with_octave (name, source, includes, outdir)
  % mkoctfile takes the compiler flags from CXXFLAGS when it is set, in place
  % of its default -g -O2; keep a caller's own flags and add ours after them
  % (-O3, as the rest of the project builds the core).
  old_flags = getenv ('CXXFLAGS');
  flags = strtrim ([old_flags ' -O3 -std=c++17 -ffp-contract=off -fno-fast-math']);
  setenv ('CXXFLAGS', flags);
  restore = onCleanup (@() restore_environment ('CXXFLAGS', old_flags));
  output = fullfile (outdir, [name '.' mexext]);
  mex (includes{:}, '-o', output, source);
end

function restore_environment (variable, value)
  if (isempty (value))
    unsetenv (variable);
  else
    setenv (variable, value);
  end
end

function build_with_matlab (name, source, includes, outdir)
  compiler = mex.getCompilerConfigurations ('C++', 'Selected');
  if (isempty (compiler))
    error ('build_mex:noCompiler', ...
           'build_mex: no C++ compiler is set up for mex; run  mex -setup C++');
  end
  if (~ isempty (strfind (compiler(1).ShortName, 'MSVC')))
    % Visual C++: /fp:precise never contracts (only /fp:contract would); its
    % default /O2 is already its highest level.
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
  else
    % -O3 after mex's default -O2, as the rest of the project builds the core.
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math', ...
             'CXXOPTIMFLAGS=$CXXOPTIMFLAGS -O3'};
  end
  % libut holds utIsInterruptPending, which the plug-ins poll for Ctrl-C.
  mex ('-compatibleArrayDims', flags{:}, includes{:}, '-outdir', outdir, ...
       '-output', name, source, '-lut');
end

% addpath('mfiles') puts a relative entry on the path: it would stop naming
% this folder at the first cd, ours below or the caller's later (Octave then
% warns and drops it). The entry becomes the absolute folder, in its place.
function make_path_entry_absolute (here)
  entries = strsplit (path (), pathsep);
  for k = 1:numel (entries)
    entry = entries{k};
    if (~ is_absolute (entry) && ~ strcmp (entry, '.') ...
        && exist (fullfile (pwd (), entry, [mfilename() '.m']), 'file'))
      entries{k} = here;
    end
  end
  joined = strjoin (entries, pathsep);
  if (~ strcmp (joined, path ()))
    path (joined);
  end
end

function result = is_absolute (folder)
  result = ~ isempty (regexp (folder, '^([\\/]|[A-Za-z]:)', 'once'));
end

% The version is set once, in the project() call of the CMakeLists.txt.
function version = project_version (root)
  file = fullfile (root, 'CMakeLists.txt');
  text = '';
  if (exist (file, 'file'))
    text = fileread (file);
  end
  found = regexp (text, 'project\(coupled_smo\s+VERSION\s+([0-9.]+)', 'tokens', 'once');
  if (isempty (found))
    error ('build_mex:missingSource', ...
           'build_mex: no version in the project() call of %s', file);
  end
  version = found{1};
end

function write_version_function (template, destination, version)
  text = strrep (fileread (template), '@PROJECT_VERSION@', version);
  clear ('coupled_smo_version');
  file = fopen (destination, 'w');
  if (file < 0)
    error ('build_mex:cannotWrite', 'build_mex: cannot write %s', destination);
  end
  fwrite (file, text);
  fclose (file);
end

function folder = absolute_folder (folder)
  here = pwd ();
  cd (folder);
  folder = pwd ();
  cd (here);
end
