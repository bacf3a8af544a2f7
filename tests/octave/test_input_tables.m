% Each plug-in's inputs are declared once, in the solver layer's table
% (core/api/plugin_inputs.hpp, <plugin>_inputs; the builder kernel_tensor's
% in core/api/description_checks.hpp), which its error messages use,
% and written out in two places for the reader: the help file
% (mfiles/<plugin>.m, "Inputs, by position") and the README's calls under
% "## The calls". Both must list the inputs in the order, and with the
% names, of the table (the help file writes them in capitals, as MATLAB help
% texts do). Every gateways/*.cpp that defines a mexFunction is checked; an
% input the plug-in never reads (nullptr in the table) is "(not read)" in
% both lists.
1;

function names = table_input_names(files, plugin)
  text = strjoin(cellfun(@fileread, files, 'UniformOutput', false), "\n");
  file = strjoin(files, ', ');
  list = regexp(text, [plugin '_inputs\[\]\s*=\s*\{(.*?)\};'], 'tokens', 'once');
  assert(~isempty(list), '%s declares no %s_inputs', file, plugin);
  entries = regexp(list{1}, '"([^"]*)"|(nullptr)', 'tokens');
  names = cellfun(@(e) e{1}, entries, 'UniformOutput', false);
  names(strcmp(names, 'nullptr')) = {'(not read)'};
end

% The numbered rows that follow "Inputs, by position", up to the first line
% after them that is blank.
function [positions, names] = help_file_inputs(file)
  lines = strsplit(fileread(file), "\n");
  start = find(~cellfun(@isempty, strfind(lines, 'Inputs, by position')), 1);
  assert(~isempty(start), '%s has no "Inputs, by position"', file);
  positions = [];
  names = {};
  for k = start + 1:numel(lines)
    row = regexp(lines{k}, '^%\s+(\d+)\s+(\(not read\)|[A-Za-z]\w*)\s', 'tokens', 'once');
    if ~isempty(row)
      positions(end + 1) = str2double(row{1});
      names{end + 1} = row{2};
    elseif ~isempty(positions) && isempty(regexp(lines{k}, '^%\s*\S', 'once'))
      break;
    end
  end
end

% The inputs of the call to <plugin> written out in the README's section
% "## The calls", in order: "[]" is a place the plug-in never reads, and the
% trailing "options..." are the optimizers' name-value options.
function [positions, names] = readme_inputs(file, plugin)
  text = fileread(file);
  heading = "## The calls\n";
  from = strfind(text, heading);
  assert(numel(from) == 1, 'README.md has %d sections "## The calls"', numel(from));
  section = text(from + numel(heading):end);
  next = regexp(section, '\n## ', 'once');
  if ~isempty(next)
    section = section(1:next);
  end
  call = regexp(section, ['(?<![\w])' plugin '\(([^)]*)\)'], 'tokens');
  assert(numel(call) == 1, 'README.md, "## The calls", writes %d calls of %s', numel(call), plugin);
  args = strtrim(strsplit(strrep(strrep(call{1}{1}, '...', ''), "\n", ' '), ','));
  args = args(~strcmp(args, 'options'));
  args(strcmp(args, '[]')) = {'(not read)'};
  names = args;
  positions = 1:numel(args);
end

function problems = compare(where, expected, positions, names)
  problems = {};
  if ~isequal(positions(:)', 1:numel(positions))
    problems{end + 1} = sprintf('%s: positions %s are not 1, 2, 3, ...', where, mat2str(positions));
  end
  if ~isequal(names(:)', expected(:)')
    problems{end + 1} = sprintf('%s lists\n    %s\n  the table has\n    %s', where, ...
                                strjoin(names, ' '), strjoin(expected, ' '));
  end
end

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
readme = fullfile(root, 'README.md');
sources = dir(fullfile(root, 'gateways', '*.cpp'));
tables = {fullfile(root, 'core', 'api', 'plugin_inputs.hpp'), ...
          fullfile(root, 'core', 'api', 'description_checks.hpp')};
problems = {};
checked = 0;
for s = 1:numel(sources)
  source = fullfile(sources(s).folder, sources(s).name);
  if isempty(regexp(fileread(source), 'void\s+mexFunction\s*\(', 'once'))
    continue;
  end
  [~, plugin] = fileparts(sources(s).name);
  expected = table_input_names(tables, plugin);
  help_file = fullfile(root, 'mfiles', [plugin '.m']);
  if ~isfile(help_file)
    problems{end + 1} = sprintf('%s has no help file mfiles/%s.m', plugin, plugin);
  else
    [positions, names] = help_file_inputs(help_file);
    problems = [problems, compare(['mfiles/' plugin '.m'], lower(expected), positions, lower(names))];
  end
  [positions, names] = readme_inputs(readme, plugin);
  problems = [problems, compare(['README.md, ' plugin ','], expected, positions, names)];
  checked += 1;
end
assert(checked >= 3, 'only %d gateways define a mexFunction', checked);
assert(isempty(problems), '%s', strjoin(problems, "\n"));
