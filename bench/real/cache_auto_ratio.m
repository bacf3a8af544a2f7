function cache_auto_ratio(table_csv, digits_csv, sizes, tolerances, digits_tolerances, rounds)
  % 'CacheMB', 'auto' against no cache on the problems of `make bench-real`
  % (real_problem.m at each B of sizes, grouped and coupled; the digits
  % problem, digits_problem.m, unless digits_csv is empty): for each
  % tolerance a solve from the start, the two settings in alternation,
  % `rounds` times; prints the median seconds of each, their ratio and the
  % range of the per-round ratios. Every 'auto' run must give the bits of
  % the uncached one.
  problems = {};
  for B = sizes(:)'
    for kind = {'grouped', 'coupled'}
      problems{end + 1} = {kind{1}, B};
    end
  end
  if ~isempty(digits_csv)
    problems{end + 1} = {'digits', 0};
  end
  for k = 1:numel(problems)
    kind = problems{k}{1};
    B = problems{k}{2};
    if strcmp(kind, 'digits')
      p = digits_problem(digits_csv);
      K = p.kernel;
      g0 = grouped_gradient(K, p.sample_index, p.block_label, p.component_index, p.alpha, ...
                            p.linear_term, [], [], p.base_weights, p.B, p.C);
      solve = @(tol, extra) grouped_optimizer(K, p.sample_index, p.block_label, ...
          p.component_index, p.alpha, g0, p.lower_bound, p.upper_bound, p.base_weights, ...
          p.B, p.C, Inf, tol, 1, extra{:});
      name = 'digits';
      tols = digits_tolerances;
    else
      p = real_problem(table_csv, B, kind);
      p = rmfield(p, 'Q');
      if strcmp(kind, 'coupled')
        g0 = coupled_gradient(p.primary, p.secondary, p.sample_index, p.block_label, ...
            p.component_index, p.alpha, p.linear_term, [], [], p.base_weights, p.B, p.C, p.gamma);
        solve = @(tol, extra) coupled_optimizer(p.primary, p.secondary, p.group_index, ...
            p.sample_index, p.block_label, p.component_index, p.alpha, g0, p.lower_bound, ...
            p.upper_bound, p.base_weights, p.B, p.C, p.gamma, Inf, tol, 1, extra{:});
      else
        g0 = grouped_gradient(p.tensor, p.sample_index, p.block_label, p.component_index, ...
            p.alpha, p.linear_term, [], [], p.base_weights, p.B, p.C);
        solve = @(tol, extra) grouped_optimizer(p.tensor, p.sample_index, p.block_label, ...
            p.component_index, p.alpha, g0, p.lower_bound, p.upper_bound, p.base_weights, ...
            p.B, p.C, Inf, tol, 1, extra{:});
      end
      name = sprintf('%s B=%d', kind, B);
      tols = tolerances;
    end
    for tol = tols(:)'
      seconds = zeros(rounds, 2);
      for r = 1:rounds
        order = [1 2];
        if mod(r, 2) == 0
          order = [2 1];
        end
        for s = order
          extra = {};
          if s == 2
            extra = {'CacheMB', 'auto'};
          end
          started = tic;
          [a, info] = solve(tol, extra);
          seconds(r, s) = toc(started);
          if s == 1
            plain = a;
          else
            cached = a;
          end
        end
        if ~isequal(typecast(plain, 'uint64'), typecast(cached, 'uint64'))
          error('cache_auto_ratio: %s, tolerance %g: auto changed the bits', name, tol);
        end
      end
      ratios = seconds(:, 2) ./ seconds(:, 1);
      printf('%s, n %d, tolerance %g, %d iterations: uncached %.3f s, auto %.3f s, ratio %.3f (rounds %.3f-%.3f)\n', ...
             name, numel(p.alpha), tol, info.iterations, median(seconds(:, 1)), ...
             median(seconds(:, 2)), median(seconds(:, 2)) / median(seconds(:, 1)), ...
             min(ratios), max(ratios));
      fflush(stdout);
    end
  end
end
