function octave_bench(data_dir)
  % Times the four benchmark shapes through the Octave plug-ins. The problems
  % and their expected results come from `bench_smo --export-dir=DATA_DIR`;
  % every call must return alpha with exactly the expected bits, and a run
  % with the progress line on must print exactly the expected text. Beside
  % each plug-in's time stand the same shape's figures from that bench_smo
  % run (the engine from plain arrays, and the bare gather), when it wrote
  % them; they come from another process, so their ratios drift more than
  % those of bench_smo's own summary.
  shapes = {'grouped', 'coupled', 'many_kern', 'many_samp'};
  repeats = 3;
  printf('\nThrough the Octave plug-ins (fastest of %d calls; "from C++" = bench_smo''s run of the baseline build, at the widest variant of the sweeps):\n', ...
         repeats);
  printf('%-10s %-18s %6s %10s %9s %10s %10s %12s %6s\n', 'shape', 'plug-in', 'steps', ...
         'us/iter', 'ns/entry', 'from C++', 'bare', 'plug-in/bare', 'bits');
  all_same = true;
  for s = 1:numel(shapes)
    p = read_problem(fullfile(data_dir, [shapes{s} '.bin']));
    % The file holds each tensor as one column; the plug-ins take S x N*S.
    p.tensors = reshape(p.tensors, p.B * (p.C + 1), []);
    if p.coupled
      plugin = 'coupled_optimizer';
      args = {p.tensors(:, 1:end/2), p.tensors(:, end/2+1:end), p.group_of, p.sample_index, ...
              p.block_label, p.component_index, p.alpha, p.gradient, p.lower_bound, ...
              p.upper_bound, p.base_weights, p.B, p.C, p.gamma, p.max_iterations, ...
              p.tolerance};
    else
      plugin = 'grouped_optimizer';
      args = {p.tensors, p.sample_index, p.block_label, p.component_index, p.alpha, ...
              p.gradient, p.lower_bound, p.upper_bound, p.base_weights, p.B, p.C, ...
              p.max_iterations, p.tolerance};
    end
    best = Inf;
    same = true;
    for r = 1:repeats
      started = tic;
      result = feval(plugin, args{:}, 1);
      best = min(best, toc(started));
      same = same && isequal(typecast(result, 'uint64'), typecast(p.expected_alpha, 'uint64'));
    end
    printed = evalc('result = feval(plugin, args{:}, 0);');
    same = same && strcmp(printed, p.printed) ...
           && isequal(typecast(result, 'uint64'), typecast(p.expected_alpha, 'uint64'));
    all_same = all_same && same;
    labels = {'DIFF', 'same'};
    us = best / p.steps * 1e6;
    times = read_times(fullfile(data_dir, [shapes{s} '.times']));
    if isempty(times)
      printf('%-10s %-18s %6d %10.1f %9s %10s %10s %12s %6s\n', shapes{s}, plugin, p.steps, ...
             us, '-', '-', '-', '-', labels{same + 1});
    else
      printf('%-10s %-18s %6d %10.1f %9.2f %10.1f %10.1f %12.2f %6s\n', shapes{s}, plugin, ...
             p.steps, us, us * 1e3 / times(1), times(2), times(3), us / times(3), ...
             labels{same + 1});
    end
  end
  if ~all_same
    error('octave_bench: a plug-in result differs from the expected bits');
  end
end

% Entries per iteration, ours and the bare gather in us per iteration, as
% bench_smo wrote them after its summary; empty when it did not.
function times = read_times(path)
  times = [];
  fid = fopen(path, 'r');
  if fid < 0
    return;
  end
  times = fscanf(fid, '%f', 3);
  fclose(fid);
  if numel(times) ~= 3
    times = [];
  end
end

function p = read_problem(path)
  fid = fopen(path, 'r');
  if fid < 0
    error('octave_bench: cannot open %s (run bench_smo --export-dir first)', path);
  end
  cleanup = onCleanup(@() fclose(fid));
  header = fread(fid, 8, 'int32');
  p.coupled = header(1) ~= 0;
  p.B = header(2);
  p.C = header(3);
  p.N = header(4);
  p.n_vars = header(5);
  p.num_groups = header(6);
  p.max_iterations = header(7);
  p.steps = header(8);
  scalars = fread(fid, 2, 'double');
  p.gamma = scalars(1);
  p.tolerance = scalars(2);
  names = {'tensors', 'sample_index', 'block_label', 'component_index', 'base_weights', ...
           'group_of', 'lower_bound', 'upper_bound', 'alpha', 'gradient', 'expected_alpha'};
  for k = 1:numel(names)
    count = fread(fid, 1, 'int64');
    p.(names{k}) = fread(fid, count, 'double');
  end
  count = fread(fid, 1, 'int64');
  p.printed = fread(fid, [1, count], 'char=>char');
end
