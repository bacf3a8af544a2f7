function check_input_errors(plugin, args, cases)
% check_input_errors(PLUGIN, ARGS, CASES): for each row of CASES, calling
% PLUGIN with ARGS changed as the row says raises the row's error identifier
% with a message that starts with "PLUGIN: " and names the input, Octave keeps
% running, and every argument of the call still holds what it held before.
%
% A row is {identifier, named, edits...}. named is the 0-based position that
% the message must name ("input K ("), or [] when it names none. The edits are
% pairs: a 0-based position and the value put there, or 'count' and K to pass
% only the first K inputs.
  fn = str2func(plugin);
  for r = 1:numel(cases)
    row = cases{r};
    identifier = row{1};
    named = row{2};
    call = args;
    for e = 3:2:numel(row)
      if ischar(row{e})
        call = call(1:row{e + 1});
      else
        call{row{e} + 1} = row{e + 1};
      end
    end
    saved = cellfun(@unshared, call, 'UniformOutput', false);
    raised = false;
    try
      fn(call{:});
    catch err
      raised = true;
      assert(strcmp(err.identifier, identifier), ...
             '%s, case %d: raised "%s" (%s), expected %s', ...
             plugin, r, err.identifier, err.message, identifier);
      assert(strncmp(err.message, [plugin ': '], numel(plugin) + 2), ...
             '%s, case %d: message "%s" lacks the plug-in name', plugin, r, err.message);
      if ~isempty(named)
        assert(~isempty(strfind(err.message, sprintf('input %d (', named))), ...
               '%s, case %d: message "%s" does not name input %d', plugin, r, err.message, named);
      end
    end
    assert(raised, '%s, case %d: no error raised, expected %s', plugin, r, identifier);
    assert(isequaln(call, saved), '%s, case %d: an argument changed', plugin, r);
  end
end

function y = unshared(x)
  % A copy with storage of its own: the indexed assignment unshares it.
  y = x;
  if isnumeric(y) && ~isempty(y)
    y(1) = y(1);
  end
end
