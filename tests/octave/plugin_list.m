function [names, builders] = plugin_list(root)
  % The plug-ins, one per line of ROOT/plugins.txt (a line starting with # is
  % a comment), as every build route reads them; and the builders, "builder
  % <name>" lines there, which every route builds beside them.
  lines = regexp(fileread(fullfile(root, 'plugins.txt')), '\r?\n', 'split');
  names = lines(~cellfun('isempty', regexp(lines, '^[a-z_]+$', 'once')));
  builders = lines(~cellfun('isempty', regexp(lines, '^builder [a-z_]+$', 'once')));
  builders = regexprep(builders, '^builder ', '');
end
