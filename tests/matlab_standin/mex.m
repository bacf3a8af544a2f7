classdef mex
  % MATLAB's mex command as build_mex calls it, for running build_mex's MATLAB
  % branch under Octave where no MATLAB is installed. With this folder first
  % on the path, mex.getCompilerConfigurations, mex(...) and mexext answer as
  % MATLAB's do on 64-bit Linux.
  %
  % The state lives in the global mex_standin:
  %   compiler  the ShortName of the compiler that mex -setup selected, as
  %             getCompilerConfigurations('C++', 'Selected') reports it; ''
  %             when none is
  %   calls     one element per mex call: args (the arguments as given),
  %             variables (CXXFLAGS, CXXOPTIMFLAGS and COMPFLAGS after the
  %             call's assignments, in which $NAME stands for mex's own value,
  %             mex.default_variables()) and command (the g++ command line
  %             that compiled the sources, without them and their objects; ''
  %             when nothing was compiled)
  %
  % A call is compiled as MATLAB's mex compiles it with GCC: by g++, with
  % mex's defines and default flags, each assignment in place of the variable
  % it sets, and the call's include folders before MATLAB's own; then linked
  % with --no-undefined, as mex links, against the substitute host
  % (tests/substitute_host), which stands in for libmx and libmex and also
  % holds libut's two interrupt functions: the result, <output>.mexa64, is
  % never loaded, but every symbol a plug-in uses has to be there. mex.h is
  % include/mex.h, which insists on the 32-bit-compatible array API. With a
  % Visual C++ compiler selected the call is recorded only: there is no cl
  % here. An argument the stand-in does not know is an error, so that a new
  % one in build_mex is taught to it, not lost.

  methods
    function self = mex(varargin)
      global mex_standin
      call = struct('args', {varargin}, 'variables', mex.default_variables(), 'command', '');
      sources = {};
      includes = {};
      defines = {};
      output = '';
      outdir = pwd();
      k = 1;
      while k <= numel(varargin)
        arg = varargin{k};
        assignment = regexp(arg, '^([A-Z]+)=(.*)$', 'tokens', 'once');
        if ~isempty(assignment)
          name = assignment{1};
          if ~isfield(call.variables, name)
            error('mex:unknownVariable', 'mex stand-in: no variable %s', name);
          end
          call.variables.(name) = strrep(assignment{2}, ['$' name], call.variables.(name));
        elseif strcmp(arg, '-compatibleArrayDims')
          defines{end + 1} = '-DMX_COMPAT_32';
        elseif strncmp(arg, '-I', 2)
          includes{end + 1} = arg;
        elseif any(strcmp(arg, {'-output', '-outdir'})) && k < numel(varargin)
          k = k + 1;
          if strcmp(arg, '-output')
            output = varargin{k};
          else
            outdir = varargin{k};
          end
        elseif strcmp(arg, '-lut')
          % libut's functions are in the substitute host, which every link has.
        elseif arg(1) ~= '-' && isfile(arg)
          sources{end + 1} = arg;
        else
          error('mex:unknownArgument', 'mex stand-in: unknown argument %s', arg);
        end
        k = k + 1;
      end
      if isempty(sources)
        error('mex:noSource', 'mex stand-in: no source file');
      end
      if isempty(output)
        [~, output] = fileparts(sources{1});
      end
      if isempty(strfind(mex_standin.compiler, 'MSVC'))
        call.command = mex.compile(call.variables, defines, includes, sources, ...
                                   fullfile(outdir, [output '.' mexext()]));
      end
      if isempty(mex_standin.calls)
        mex_standin.calls = call;
      else
        mex_standin.calls(end + 1) = call;
      end
    end
  end

  methods (Static)
    function compilers = getCompilerConfigurations(language, ~)
      global mex_standin
      compilers = struct('Name', {}, 'ShortName', {}, 'Language', {});
      if ~isempty(mex_standin.compiler)
        compilers(1).Name = mex_standin.compiler;
        compilers(1).ShortName = mex_standin.compiler;
        compilers(1).Language = language;
      end
    end

    function variables = default_variables()
      % mex's own values of the variables a call may assign: for GCC on 64-bit
      % Linux, and for Visual C++.
      variables = struct('CXXFLAGS', ['-fexceptions -fPIC -fno-omit-frame-pointer -pthread ' ...
                                       '-std=c++11'], ...
                         'CXXOPTIMFLAGS', '-O2 -fwrapv -DNDEBUG', ...
                         'COMPFLAGS', '/c /GR /W3 /EHs /nologo /MD');
    end
  end

  methods (Static, Access = private)
    function command = compile(variables, defines, includes, sources, target)
      here = fileparts(mfilename('fullpath'));
      host = fullfile(fileparts(here), 'substitute_host', 'substitute_host.cpp');
      scratch = tempname();
      mkdir(scratch);
      cleanup = onCleanup(@() confirm_and_remove(scratch));
      objects = cell(size(sources));
      for k = 1:numel(sources)
        [~, name] = fileparts(sources{k});
        objects{k} = fullfile(scratch, [name '.o']);
      end
      quoted = @(list) strjoin(cellfun(@(s) ['''' s ''''], list, 'UniformOutput', false), ' ');
      command = strjoin({'g++ -c', strjoin(defines, ' '), '-D_GNU_SOURCE -DMATLAB_MEX_FILE', ...
                         quoted([includes, {['-I' fullfile(here, 'include')]}]), ...
                         variables.CXXFLAGS, variables.CXXOPTIMFLAGS}, ' ');
      for k = 1:numel(sources)
        run_compiler(sprintf('%s %s -o %s', command, quoted(sources(k)), quoted(objects(k))));
      end
      link = 'g++ -std=c++17 -fPIC -pthread -shared -Wl,--no-undefined';
      run_compiler(sprintf('%s -o %s %s %s', link, quoted({target}), quoted(objects), ...
                           quoted({host})));
    end
  end
end

function run_compiler(command)
  [status, text] = system([command ' 2>&1']);
  if status ~= 0
    error('mex:compileFailed', 'mex stand-in: %s\n%s', command, text);
  end
end

function confirm_and_remove(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
