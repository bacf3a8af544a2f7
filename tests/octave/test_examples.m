% The walkthroughs in examples/ run to their end, headless, with the built
% plug-ins: each checks its own results (feasibility, the objective against
% qp, the chunks against one call, the group multipliers against the
% optimality conditions) and raises an error when one fails. The grouped one
% must also show both cases of its multiplier rule and mark its chunks that
% stopped before the tolerance.
1;

function text = run_demo(name)
  % A script demo runs in this function's workspace, not the test's.
  text = evalc(name);
end

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
old_path = path();
unwind_protect
  addpath(fullfile(root, 'examples'));

  text = run_demo('demo_coupled_solve');
  assert(~isempty(strfind(text, 'relative difference')), 'demo_coupled_solve stopped early');

  text = evalc('[a, info, multiplier] = demo_grouped_solve();');
  assert(info.stop, 'tolerance');
  assert(numel(multiplier), 6);
  assert(all(isfinite(multiplier)));
  assert(~isempty(strfind(text, 'mean gradient of the free ones')), ...
         'no group of the grouped demo has a free variable');
  assert(~isempty(strfind(text, 'midpoint of the interval')), ...
         'every group of the grouped demo has a free variable');
  % Its chunks stopped at their cap say so, and the last one's max_top is
  % below the tolerance.
  chunks = regexp(text, '  chunk of [^\n]*', 'match');
  assert(numel(chunks) > 1, 'the grouped demo ran %d chunks', numel(chunks));
  assert(all(~cellfun(@isempty, strfind(chunks(1:end-1), '(at its cap: not converged yet)'))), ...
         'a chunk of the grouped demo stopped at its cap is not marked');
  assert(~isempty(strfind(chunks{end}, 'below the tolerance')), ...
         'the last chunk of the grouped demo: %s', chunks{end});
unwind_protect_cleanup
  path(old_path);
end_unwind_protect
