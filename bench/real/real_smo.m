function real_smo(csv_path, B, kind, out_dir, tolerances, threads, time_limit)
  % The SMO half of `make bench-real` for one problem (real_problem.m): the
  % starting gradient, then the optimizer to each tolerance, without and
  % with a kernel cache that holds all of Q ('CacheMB'), on each count of
  % threads ('Threads'; 0: every core; default 1), each call stopped after
  % time_limit seconds ('TimeLimit'; default Inf). Every count must give the
  % points of the first, unless a call of either stopped on the time limit.
  % Writes, into out_dir:
  %
  %   <kind>_<B>.bin        Q materialised, p, the bounds, the groups and the
  %                         start, in bench/engine/cvxopt_qp.py's format, for the
  %                         solvers that need Q;
  %   <kind>_<B>_smo.json   per run: tolerance, CacheMB, Threads, iterations, stop,
  %                         seconds, info.max_top and the returned point's
  %                         own max_top (returned_max_top below); the
  %                         gradient's seconds; the checks of Q against the
  %                         plug-ins;
  %   <kind>_<B>_smo.bin    the returned points, one column of n doubles per
  %                         run, in the order of the runs.
  %
  % Each call is made up to three times, while the calls so far took less
  % than 3 s in all, and the fastest counts; every repeat must give the same
  % bits.
  if nargin < 6
    threads = 1;
  end
  if nargin < 7
    time_limit = Inf;
  end
  p = real_problem(csv_path, B, kind);
  Q = p.Q;                                  % kept apart, so the calls below do not hold it
  p = rmfield(p, 'Q');
  n = p.n;
  name = sprintf('%s_%d', kind, B);
  coupled = strcmp(kind, 'coupled');
  cache_mb = ceil((8 * n * n + 64 * n) / 2^20) + 1;   % every column of Q, and more

  if coupled
    gradient_call = @(alpha, lin) coupled_gradient(p.primary, p.secondary, p.sample_index, ...
        p.block_label, p.component_index, alpha, lin, [], [], p.base_weights, p.B, p.C, p.gamma);
  else
    gradient_call = @(alpha, lin) grouped_gradient(p.tensor, p.sample_index, p.block_label, ...
        p.component_index, alpha, lin, [], [], p.base_weights, p.B, p.C);
  end

  started = tic;
  g0 = gradient_call(p.alpha, p.linear_term);
  gradient_seconds = toc(started);
  % No progress lines; no iteration cap (Inf means 2^31 - 1 iterations).
  if coupled
    optimizer_call = @(alpha, g, tol, extra) coupled_optimizer(p.primary, p.secondary, ...
        p.group_index, p.sample_index, p.block_label, p.component_index, alpha, g, ...
        p.lower_bound, p.upper_bound, p.base_weights, p.B, p.C, p.gamma, Inf, tol, 1, extra{:});
  else
    optimizer_call = @(alpha, g, tol, extra) grouped_optimizer(p.tensor, p.sample_index, ...
        p.block_label, p.component_index, alpha, g, p.lower_bound, p.upper_bound, ...
        p.base_weights, p.B, p.C, Inf, tol, 1, extra{:});
  end

  % Q as materialised against the plug-ins: the starting gradient, and a few
  % columns (column j of Q is -gradient(e_j, 0)).
  scale = max(abs(Q(:)));
  checks.gradient = max(abs((p.linear_term - Q * p.alpha) - g0)) / scale;
  checks.columns = 0;
  for j = unique(round(linspace(1, n, 4)))
    e = zeros(n, 1);
    e(j) = 1;
    column = -gradient_call(e, zeros(n, 1));
    checks.columns = max(checks.columns, max(abs(column - Q(:, j))) / scale);
  end
  if checks.gradient > 1e-12 || checks.columns > 1e-12
    error('real_smo: the materialised Q differs from the plug-ins'' (%g, %g)', ...
          checks.gradient, checks.columns);
  end
  write_problem(fullfile(out_dir, [name '.bin']), p, Q);
  clear Q;                                  % not needed by the runs below

  % For each cache setting one solve from the start, to each tolerance in
  % turn: a tighter tolerance continues from the point and info.gradient of
  % the looser one (help grouped_optimizer, "Continuing a solve"), which
  % takes the steps a fresh run to that tolerance takes (unless the fresh
  % run would stop in the continuing call's first iteration, which never
  % stops). Iterations and seconds are counted from the start.
  runs = {};
  points = zeros(n, 0);
  for mb = [0, cache_mb]
    reference = {};                         % the first count's point per tolerance
    for th = threads(:)'
      extra = {'Threads', th, 'TimeLimit', time_limit};
      if mb > 0
        extra = [extra, {'CacheMB', mb}];
      end
      a = p.alpha;
      g = g0;
      iterations = 0;
      total = 0;
      k = 0;
      timed_out = false;                    % whether a call of this count stopped on the limit
      for tol = tolerances(:)'
        best = Inf;
        spent = 0;
        for r = 1:3
          started = tic;
          [a_next, info] = optimizer_call(a, g, tol, extra);
          seconds = toc(started);
          if r > 1 && ~isequal(typecast(a_next, 'uint64'), typecast(first, 'uint64'))
            error('real_smo: a repeated call gave other bits');
          end
          first = a_next;
          best = min(best, seconds);
          spent += seconds;
          % A call stopped on the time limit is not repeated: the next
          % would stop elsewhere.
          if spent >= 3 || strcmp(info.stop, 'time_limit')
            break;
          end
        end
        a = a_next;
        g = info.gradient;
        iterations += info.iterations;
        total += best;
        k += 1;
        timed_out = timed_out || strcmp(info.stop, 'time_limit');
        if th == threads(1)
          reference{k} = a;
          reference_timed_out(k) = timed_out;
        elseif ~timed_out && ~reference_timed_out(k) && ...
               ~isequal(typecast(a, 'uint64'), typecast(reference{k}, 'uint64'))
          error('real_smo: Threads %d gave other bits than Threads %d', th, threads(1));
        end
        run = struct('tolerance', tol, 'cache_mb', mb, 'threads', th, ...
                     'iterations', iterations, 'stop', info.stop, 'seconds', total, ...
                     'call_seconds', best, 'repeats', r, 'info_max_top', info.max_top, ...
                     'returned_max_top', returned_max_top(g, a, p.lower_bound, ...
                                                          p.upper_bound, p.group_index));
        runs{end + 1} = run;
        points(:, end + 1) = a;
        printf('  %s: SMO to tolerance %g, CacheMB %d, Threads %d: %d iterations (%s), %.3f s\n', ...
               name, tol, mb, th, iterations, info.stop, total);
        fflush(stdout);
      end
    end
  end

  summary = struct('kind', kind, 'B', B, 'C', p.C, 'n', n, 'groups', max(p.group_index), ...
                   'gradient_seconds', gradient_seconds, 'checks', checks, ...
                   'octave_version', OCTAVE_VERSION);
  summary.runs = runs;
  fid = fopen(fullfile(out_dir, [name '_smo.json']), 'w');
  fputs(fid, jsonencode(summary));
  fclose(fid);
  fid = fopen(fullfile(out_dir, [name '_smo.bin']), 'w');
  fwrite(fid, points, 'double');
  fclose(fid);
end

% The violation of a point by the engine's rule for max_top (help
% grouped_optimizer, "The tolerance"): in each group, the largest gradient of
% a variable that may still increase (alpha < upper bound) minus the smallest
% gradient of one that may still decrease (alpha > lower bound); the largest
% of these over the groups that have both. 0 or below: no pair can improve.
function v = returned_max_top(gradient, alpha, lower_bound, upper_bound, group)
  up = alpha < upper_bound;
  down = alpha > lower_bound;
  groups = max(group);
  best_up = accumarray(group(up), gradient(up), [groups, 1], @max, -Inf);
  best_down = accumarray(group(down), gradient(down), [groups, 1], @min, Inf);
  v = max(best_up - best_down);
end

% int32 n and the number of groups, then doubles: Q (column-major), p, the
% lower and upper bounds, the group of each variable and the start.
function write_problem(path, p, Q)
  fid = fopen(path, 'w');
  fwrite(fid, [p.n, max(p.group_index)], 'int32');
  fwrite(fid, Q, 'double');
  fwrite(fid, [p.linear_term; p.lower_bound; p.upper_bound; p.group_index; p.alpha], 'double');
  fclose(fid);
end
