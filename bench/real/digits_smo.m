function digits_smo(csv_path, out_dir, tolerances, with_tensor, threads, time_limit)
  % The digits half of `make bench-real` (digits_problem.m): the starting
  % gradient and grouped_optimizer to each tolerance in turn, from the
  % kernel's description, without and with a kernel cache that holds all of
  % Q ('CacheMB'), on each count of threads ('Threads'; 0: every core;
  % default 1), each call stopped after time_limit seconds ('TimeLimit';
  % default Inf); with with_tensor, the same calls once more on the tensor
  % kernel_tensor builds from the description (2.8 GB). Every run must give
  % the bits of the first kernel's first count, unless a call of either
  % stopped on the time limit. Writes
  % <out_dir>/digits_smo.json: per run the kernel
  % ('description' or 'tensor'), tolerance, CacheMB, Threads, iterations from the
  % start, stop, seconds from the start and the objective p'a - a'Qa/2 of
  % the point, as 1/2*(p + g)'a from info.gradient.
  if nargin < 5
    threads = 1;
  end
  if nargin < 6
    time_limit = Inf;
  end
  p = digits_problem(csv_path);
  n = p.n;
  cache_mb = ceil((8 * n * n + 64 * n) / 2^20) + 1;   % every column of Q, and more
  kernels = {'description'};
  if with_tensor
    kernels{end + 1} = 'tensor';
  end

  runs = {};
  reference = {};
  for source = kernels
    if strcmp(source{1}, 'tensor')
      started = tic;
      K = kernel_tensor(p.kernel);
      build_seconds = toc(started);
      printf('  digits: kernel_tensor built the %d x %d x %d tensor in %.1f s\n', ...
             size(K, 1), size(K, 2), size(K, 3), build_seconds);
    else
      K = p.kernel;
    end
    started = tic;
    g0 = grouped_gradient(K, p.sample_index, p.block_label, p.component_index, p.alpha, ...
                          p.linear_term, [], [], p.base_weights, p.B, p.C);
    gradient_seconds = toc(started);
    for mb = [0, cache_mb]
      for th = threads(:)'
        extra = {'Threads', th, 'TimeLimit', time_limit};
        if mb > 0
          extra = [extra, {'CacheMB', mb}];
        end
        k = 0;                                % the run's place among one setting's tolerances
        timed_out = false;
        a = p.alpha;
        g = g0;
        iterations = 0;
        total = gradient_seconds;
        for tol = tolerances(:)'
          started = tic;
          [a, info] = grouped_optimizer(K, p.sample_index, p.block_label, p.component_index, ...
                                        a, g, p.lower_bound, p.upper_bound, p.base_weights, ...
                                        p.B, p.C, Inf, tol, 1, extra{:});
          total += toc(started);
          g = info.gradient;
          iterations += info.iterations;
          k += 1;
          timed_out = timed_out || strcmp(info.stop, 'time_limit');
          if numel(reference) < k
            reference{k} = a;
            reference_timed_out(k) = timed_out;
          elseif ~timed_out && ~reference_timed_out(k) && ...
                 ~isequal(typecast(a, 'uint64'), typecast(reference{k}, 'uint64'))
            error('digits_smo: the %s, CacheMB %d, Threads %d gave other bits than the first run', ...
                  source{1}, mb, th);
          end
          objective = 0.5 * ((p.linear_term + g)' * a);
          runs{end + 1} = struct('kernel', source{1}, 'tolerance', tol, 'cache_mb', mb, ...
                                 'threads', th, 'iterations', iterations, 'stop', info.stop, ...
                                 'seconds', total, 'objective', objective);
          printf('  digits from its %s: SMO to tolerance %g, CacheMB %d, Threads %d: %d iterations (%s), %.2f s\n', ...
                 source{1}, tol, mb, th, iterations, info.stop, total);
          fflush(stdout);
        end
      end
    end
    clear K;
  end

  summary = struct('B', p.B, 'C', p.C, 'n', n, 'features', size(p.kernel.points, 2), ...
                   'points_mb', numel(p.kernel.points) * 8 / 2^20, ...
                   'tensor_mb', n * numel(p.base_weights) * n * 8 / 2^20, ...
                   'octave_version', OCTAVE_VERSION);
  summary.runs = runs;
  fid = fopen(fullfile(out_dir, 'digits_smo.json'), 'w');
  fputs(fid, jsonencode(summary));
  fclose(fid);
end
