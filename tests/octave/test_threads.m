% 'Threads', k through both optimizer plug-ins, on problems large enough
% for a team of 8 to share each iteration in many chunks (of 64 variables
% of the gradient update, of blocks of groups of the vectorised sweeps):
% 2, 3, 8 and 0 (every usable core) threads give the bits of alpha and info
% and the printed lines of the call on one thread, without the kernel
% cache, with a small one and with one that holds every column, over
% tensors and over kernel descriptions. The size rule is lifted so that
% the runs stay short.
1;

function check_counts(name, args, what)
  fn = str2func(name);
  text = evalc('[alpha, info] = fn(args{:});');
  for threads = [2 3 8 0]
    label = sprintf('%s, %d threads', what, threads);
    team_text = evalc('[team_alpha, team_info] = fn(args{:}, ''Threads'', threads);');
    assert(strcmp(team_text, text), '%s: the printed lines differ', label);
    assert_same_bits(team_alpha, alpha, [label ': alpha']);
    fields = fieldnames(info);
    assert(isequal(fieldnames(team_info), fields), '%s: info has other fields', label);
    for f = 1:numel(fields)
      if ischar(info.(fields{f}))
        assert(strcmp(team_info.(fields{f}), info.(fields{f})), '%s: info.%s', label, fields{f});
      else
        assert_same_bits(team_info.(fields{f}), info.(fields{f}), [label ': info.' fields{f}]);
      end
    end
  end
end

saved = getenv('COUPLED_SMO_THREADED_VARIABLES');
cleanup = onCleanup(@() setenv('COUPLED_SMO_THREADED_VARIABLES', saved));
setenv('COUPLED_SMO_THREADED_VARIABLES', '0');

% B samples of C components, 900 variables past the first B spread over
% them; alpha = 0 inside the bounds, so any gradient is a valid start.
rand('state', 11);
randn('state', 11);
B = 96;  C = 3;  S = B * (C + 1);  n = 900;
K1 = struct('points', randn(S, 4), 'kernels', {{'rbf', 0.3; 'linear', []}});
K2 = struct('points', randn(S, 4), 'kernels', {{'poly', [0.5, 1, 2]; 'rbf', 1.1}});
T1 = kernel_tensor(K1);
T2 = kernel_tensor(K2);
w = [0.8; 0.6];
sample_index = [(1:B)'; randi(B, n - B, 1)];
component_index = randi(C, n, 1);
block_label = [1; 2](randi(2, n, 1));
group = randi(2 * B, n, 1);
alpha = zeros(n, 1);
gradient = 3 * randn(n, 1);
lb = -rand(n, 1);
ub = rand(n, 1);
grouped = @(T) {T, sample_index, block_label, component_index, alpha, gradient, lb, ub, ...
                w, B, C, 300, -Inf, 0};
coupled = @(P, Q) {P, Q, group, sample_index, block_label, component_index, alpha, ...
                   gradient, lb, ub, w, B, C, 0.7, 300, -Inf, 0};
% No cache, a cache that keeps evicting, and one that holds every column.
for cache = [0 0.05 16]
  options = {'CacheMB', cache};
  check_counts('grouped_optimizer', [grouped(T1), options], sprintf('grouped, %g MiB', cache));
  check_counts('grouped_optimizer', [grouped(K1), options], ...
               sprintf('grouped described, %g MiB', cache));
  check_counts('coupled_optimizer', [coupled(T1, T2), options], sprintf('coupled, %g MiB', cache));
  check_counts('coupled_optimizer', [coupled(K1, K2), options], ...
               sprintf('coupled described, %g MiB', cache));
end
