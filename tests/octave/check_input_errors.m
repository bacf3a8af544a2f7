function check_input_errors(plugin, args, cases)
% check_input_errors(PLUGIN, ARGS, CASES): for each row of CASES, calling
% PLUGIN with ARGS changed as the row says raises the row's error identifier
% with a message that starts with "PLUGIN: " and names the argument, Octave
% keeps running, and every argument of the call still holds what it held
% before.
%
% A row is {identifier, named, edits...}. named is the position, counted from
% 1 as in the call, that the message must name ("argument K ("), or [] when it
% names none. The edits are pairs: a position and the value put there;
% 'count' and K to pass only the first K inputs; 'says' and a text that the
% message must contain (the size that is needed, for instance).
  fn = str2func(plugin);
  for r = 1:numel(cases)
    row = cases{r};
    identifier = row{1};
    named = row{2};
    call = args;
    says = {};
    for e = 3:2:numel(row)
      if strcmp(row{e}, 'count')
        call = call(1:row{e + 1});
      elseif strcmp(row{e}, 'says')
        says{end + 1} = row{e + 1};
      else
        call{row{e}} = row{e + 1};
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
        assert(~isempty(strfind(err.message, sprintf('argument %d (', named))), ...
               '%s, case %d: message "%s" does not name argument %d', plugin, r, ...
               err.message, named);
      end
      for k = 1:numel(says)
        assert(~isempty(strfind(err.message, says{k})), ...
               '%s, case %d: message "%s" does not say "%s"', plugin, r, err.message, says{k});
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
