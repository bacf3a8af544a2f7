function real_octave_qp(problem_path, out_path, max_iter)
  % Octave's qp on a problem that bench/real/real_smo.m wrote out materialised:
  % minimise 1/2 a'Qa - p'a subject to the bounds and the group sums of the
  % start, from the start, in one call at qp's own settings (TolX =
  % sqrt(eps)) but for the iteration cap, MaxIter = max_iter (qp's default,
  % 200, is too few for its active-set method here; a call that stops on it
  % reports info.info = 3). Writes the seconds, qp's iterations and status
  % (info.info, 0 for success) to out_path (JSON) and the point it returned
  % to out_path.x (doubles).
  fid = fopen(problem_path, 'r');
  header = fread(fid, 2, 'int32');
  n = header(1);
  Q = reshape(fread(fid, n * n, 'double'), n, n);
  rest = reshape(fread(fid, 5 * n, 'double'), n, 5);
  fclose(fid);
  [p, lower, upper, group, alpha] = deal(rest(:, 1), rest(:, 2), rest(:, 3), rest(:, 4), ...
                                         rest(:, 5));
  A = full(sparse(group, 1:n, 1, max(group), n));
  b = A * alpha;
  started = tic;
  [x, ~, info] = qp(alpha, Q, -p, A, b, lower, upper, optimset('MaxIter', max_iter));
  seconds = toc(started);
  fid = fopen(out_path, 'w');
  fputs(fid, jsonencode(struct('seconds', seconds, 'iterations', info.solveiter, ...
                               'info', info.info, 'max_iter', max_iter)));
  fclose(fid);
  fid = fopen([out_path '.x'], 'w');
  fwrite(fid, x, 'double');
  fclose(fid);
end
