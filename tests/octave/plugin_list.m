function names = plugin_list(root)
  % The plug-ins, one per line of ROOT/plugins.txt (a line starting with # is
  % a comment), as every build route reads them.
  lines = regexp(fileread(fullfile(root, 'plugins.txt')), '\r?\n', 'split');
  names = lines(~cellfun('isempty', regexp(lines, '^[a-z_]+$', 'once')));
end
