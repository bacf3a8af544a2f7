function check_failing_allocations(plugin, mex_dir)
  % Every allocation of a call of PLUGIN fails in turn, in an octave-cli with
  % the failing allocator preloaded: for k = 1, 2, ... the k-th allocation of
  % the call fails, until the call makes fewer than k. Each call either
  % returns the bits and the progress lines of the undisturbed call or fails
  % with exactly PLUGIN:outOfMemory; the blocks the plug-in's own code
  % allocated are all freed; and the plug-in still answers with the same bits
  % afterwards. Calls that succeed keep nothing of the host's memory either.
  % A case with progress lines runs a second time straight to the console
  % (evalc would give each call a fresh stream): the console must still print
  % this script's last line.
  mex_file = fullfile(mex_dir, [plugin ".mex"]);
  for c = problems(plugin)
    P = c{1};
    expected = cell(1, P.outputs);
    expected_text = evalc("[expected{:}] = feval(plugin, P.args{:});");
    got = cell(1, P.outputs);
    evalc("[got{:}] = failing_call(0, mex_file, P.args{:});");  % the first call's own set-up
    failures = 0;
    for k = 1:2000
      what = sprintf("%s (%s), allocation %d failing", plugin, P.name, k);
      got = cell(1, P.outputs);
      try
        text = evalc("[got{:}] = failing_call(k, mex_file, P.args{:});");
        failed = false;
      catch err
        failed = true;
      end
      fired = failing_call("fired");
      kept = failing_call("kept");
      if kept != 0
        error("%s: the plug-in kept %d bytes of its own", what, kept);
      end
      if failed
        failures += 1;
        if !strcmp(err.identifier, [plugin ":outOfMemory"])
          error("%s: raised '%s' (%s), not %s:outOfMemory", what, err.identifier, ...
                err.message, plugin);
        end
      else
        same_outputs(got, expected, what);
        if !strcmp(text, expected_text)
          error("%s: printed other progress lines", what);
        end
      end
      % The host and the plug-in go on as before.
      again = cell(1, P.outputs);
      evalc("[again{:}] = feval(plugin, P.args{:});");
      same_outputs(again, expected, [what ", then undisturbed"]);
      if !fired
        break;
      end
    end
    if fired || failures == 0
      error("%s (%s): no end to the allocations, or none failed", plugin, P.name);
    end
    % Calls that succeed lose nothing: well under one block a call on average.
    calls = 20;
    before = failing_call("live");
    for r = 1:calls
      evalc("[got{:}] = failing_call(0, mex_file, P.args{:});");
    end
    growth = failing_call("live") - before;
    if growth >= 8 * calls
      error("%s (%s): %d bytes kept over %d calls that succeeded", plugin, P.name, growth, calls);
    end
    if P.prints
      for j = 1:k
        try
          [got{:}] = failing_call(j, mex_file, P.args{:});
        catch err
        end
      end
      printf("\n");
    end
    printf("%s (%s): %d of %d allocations failed as outOfMemory\n", plugin, P.name, failures, k - 1);
  end
  printf("%s: every failed allocation checked\n", plugin);
end

function same_outputs(got, expected, what)
  assert_same_bits(got{1}, expected{1}, [what ", output 1"]);
  if numel(expected) >= 2
    names = fieldnames(expected{2});
    if !isequal(fieldnames(got{2}), names)
      error("%s: info has other fields", what);
    end
    for f = 1:numel(names)
      value = expected{2}.(names{f});
      if ischar(value)
        same = strcmp(got{2}.(names{f}), value);
      else
        same = isa(got{2}.(names{f}), "double") && isequal(size(got{2}.(names{f})), size(value)) ...
               && isequal(typecast(got{2}.(names{f})(:), "uint64"), typecast(value(:), "uint64"));
      end
      if !same
        error("%s: info.%s differs", what, names{f});
      end
    end
  end
end

function cases = problems(plugin)
  % Small calls: an optimizer with info and its progress lines, and with
  % output 1 alone and the kernel cache; a gradient plug-in's one output.
  switch plugin
    case {"grouped_optimizer", "coupled_optimizer"}
      problem = make_convex_problem(strrep(plugin, "_optimizer", ""), 2, 1, 2, 6, 7);
      args = optimizer_args(problem);
      args{end} = 0;  % quiet = 0: progress lines, every tenth
      cases = {struct("name", "info, progress lines", "args", {[args, {"PrintEvery", 10}]}, ...
                      "outputs", 2, "prints", true), ...
               struct("name", "kernel cache", "args", {[optimizer_args(problem), {"CacheMB", 1}]}, ...
                      "outputs", 1, "prints", false)};
    case {"grouped_gradient", "coupled_gradient"}
      rand("state", 11);
      randn("state", 11);
      n = 5;
      t = [1; 2; 1; 2; 2];
      if strcmp(plugin, "coupled_gradient")
        args = {rand(4, 2, 4), rand(4, 2, 4), t, [1; 1.5; 2], [1; 1; 1], randn(n, 1), ...
                randn(n, 1), [], [], rand(2, 1), 2, 1, 1.5};
      else
        args = {rand(4, 2, 4), t, ones(n, 1), ones(n, 1), randn(n, 1), randn(n, 1), [], [], ...
                rand(2, 1), 2, 1};
      end
      cases = {struct("name", "gradient", "args", {args}, "outputs", 1, "prints", false)};
  end
end
