% demo_coupled_solve: a full coupled solve, from a small data set to a checked result.
%
% Run it with the plug-ins on the path, from this folder:
%
%     addpath('../build/octave'); demo_coupled_solve    % after make build
%     addpath('../mfiles'); demo_coupled_solve          % after build_mex
%
% or `make demo` from the project folder. It walks through the two-call flow
% (coupled_gradient, then coupled_optimizer), shows how to read the progress
% lines, checks the group sums and bounds of the result, and compares the
% objective and the time with those of Octave's qp (quadprog under MATLAB) on
% the same problem.

%% 1-3. The data, the two kernels and the variables
% demo_coupled_problem.m builds them, step by step with comments: eight
% samples of two components each, every component a point in 3-D; two
% kernels of three RBF base kernels each, given by their points (the primary
% on all three coordinates, the secondary on the first two):
%
%     primary = struct('points', points, ...
%                      'kernels', {{'rbf', 2; 'rbf', 0.5; 'rbf', 0.125}});
%
% the tags and groups of the n = 48 variables, their bounds, the starting
% point and the linear term. It returns them in the order that
% coupled_optimizer takes them, with the linear term in the gradient's place.
[primary, secondary, group_index, sample_index, block_label, component_index, ...
 alpha, linear_term, lower_bound, upper_bound, base_weights, B, C, gamma] = ...
    demo_coupled_problem();
n = numel(alpha);

max_iterations = 100000;
tolerance = 1e-9;

%% 4. The two-call flow
% First the starting gradient p - Q*alpha, then the solver with the same
% arrays in the same order: group_index goes in after the two tensors, the
% gradient takes the place of linear_term, and the bounds take the two
% places that coupled_gradient never reads.
gradient = coupled_gradient(primary, secondary, sample_index, block_label, ...
    component_index, alpha, linear_term, lower_bound, upper_bound, ...
    base_weights, B, C, gamma);

% The second output, info, says how the run went: info.iterations steps,
% info.stop why it ended, info.max_top the last step's max_top, and
% info.gradient the gradient at the result (enough to continue the solve).
% 'CacheMB', 'auto' keeps the kernel entries the run computes, in memory
% sized from the problem (never more than the tensors would take, nor more
% than 1 GiB): it changes no bit of the result, only the time.
quiet = 0;                               % 0: one progress line per iteration
progress = evalc(['[result, info] = coupled_optimizer(primary, secondary, group_index, ' ...
    'sample_index, block_label, component_index, alpha, gradient, ' ...
    'lower_bound, upper_bound, base_weights, B, C, gamma, ' ...
    'max_iterations, tolerance, quiet, ''CacheMB'', ''auto'');']);

%% 4b. The same kernels as tensors
% kernel_tensor builds the S x N x S tensor a description stands for; a call
% with it gives the bits of the call with the description. The tensor is the
% form for kernels that are no base kernels of points (any Gram matrices
% stacked as T(:,k,:) = Kk), but it holds S*N*S doubles: a description keeps
% only the points, whatever S is.
primary_tensor = kernel_tensor(primary);
secondary_tensor = kernel_tensor(secondary);
[result_from_tensors, info_from_tensors] = coupled_optimizer(primary_tensor, ...
    secondary_tensor, group_index, sample_index, block_label, component_index, ...
    alpha, gradient, lower_bound, upper_bound, base_weights, B, C, gamma, ...
    max_iterations, tolerance, 1);
fprintf('kernel_tensor: %d x %d x %d tensors (%d doubles each, from %d points)\n', ...
        size(primary_tensor, 1), size(primary_tensor, 2), size(primary_tensor, 3), ...
        numel(primary_tensor), size(primary.points, 1));
if ~isequal(typecast(result_from_tensors, 'uint64'), typecast(result, 'uint64')) || ...
    ~isequal(info_from_tensors, info)
  error('demo_coupled_solve: the tensors gave other bits than their descriptions');
end
fprintf('  the solve from the tensors has the bits of the solve from the points\n');

%% 5. Reading the progress lines
% Each line is  smo_iter <iteration>: <i> <j> delta_obj <d> max_top <v>
%   iteration  counted from 0
%   i, j       0-based indices of the variable moved up and the one moved
%              down (both in one group, so its sum stays)
%   delta_obj  the predicted change of 1/2*a'*Q*a - p'*a: negative, and
%              shrinking as the run converges
%   max_top    the largest violation of the optimality conditions before the
%              step; the run stops once it is below the tolerance
lines = strsplit(strtrim(progress), char(10));
fprintf('coupled_optimizer took %d steps; the first and the last lines:\n', numel(lines));
shown = unique([1:min(3, numel(lines)), max(1, numel(lines) - 1):numel(lines)]);
for k = shown
  if k > 1 && k ~= shown(find(shown == k) - 1) + 1
    fprintf('    ...\n');
  end
  fprintf('    %s\n', lines{k});
end
last = sscanf(lines{end}, 'smo_iter %d: %d %d delta_obj %f max_top %f');
fprintf('  the last step (iteration %d) moved alpha(%d) up and alpha(%d) down;\n', ...
        last(1), last(2) + 1, last(3) + 1);
fprintf('  info: %d steps, stop ''%s'', last max_top %.3g\n', ...
        info.iterations, info.stop, info.max_top);
if info.iterations ~= numel(lines)
  error('demo_coupled_solve: info.iterations is not the number of progress lines');
end
% Only a run that ended on its tolerance has reached the optimum this demo
% compares below; one stopped at max_iterations would not have.
if ~strcmp(info.stop, 'tolerance')
  error('demo_coupled_solve: the run ended with ''%s'', not on the tolerance', info.stop);
end

%% 6. Checking the result
% The group sums are kept (up to rounding) and every bound holds.
group_drift = 0;
for g = 1:2*B
  members = group_index == g;
  group_drift = max(group_drift, abs(sum(result(members)) - sum(alpha(members))));
end
bound_excess = max([0; lower_bound - result; result - upper_bound]);
fprintf('  largest change of a group sum: %.3g; largest bound excess: %.3g\n', ...
        group_drift, bound_excess);
if group_drift > 1e-12 || bound_excess > 1e-15
  error('demo_coupled_solve: the result leaves the feasible set');
end

% The gradient at the result shows what max_top measures: within each group,
% the largest gradient of a variable that can still go up minus the smallest
% of one that can still go down. Near 0 (or negative) everywhere means
% optimal. info.gradient is that gradient, as the run kept it up to date; a
% fresh one from coupled_gradient agrees up to rounding.
final_gradient = info.gradient;
fresh_gradient = coupled_gradient(primary, secondary, sample_index, block_label, ...
    component_index, result, linear_term, [], [], base_weights, B, C, gamma);
fprintf('  info.gradient against a fresh coupled_gradient: %.3g apart at most\n', ...
        max(abs(final_gradient - fresh_gradient)));
gap = -Inf;
for g = 1:2*B
  up = group_index == g & result < upper_bound;
  down = group_index == g & result > lower_bound;
  if any(up) && any(down)
    gap = max(gap, max(final_gradient(up)) - min(final_gradient(down)));
  end
end
fprintf('  optimality gap at the result, from info.gradient: %.3g\n', gap);

%% 7. The same problem with qp
% Column j of Q is -coupled_gradient(..., e_j, 0, ...), so Q can be formed
% from the plug-in itself on a problem this small.
tic;
Q = zeros(n);
zero_term = zeros(n, 1);
for j = 1:n
  e = zeros(n, 1);
  e(j) = 1;
  Q(:, j) = -coupled_gradient(primary, secondary, sample_index, block_label, ...
      component_index, e, zero_term, [], [], base_weights, B, C, gamma);
end
time_q = toc;
H = (Q + Q') / 2;
fprintf('  smallest eigenvalue of Q: %.3g (convex, so qp finds the global optimum)\n', ...
        min(eig(H)));

groups = unique(group_index)';
A = double(group_index' == groups');     % one row per group: A*x = group sums
b = A * alpha;
objective = @(a) linear_term' * a - 0.5 * a' * Q * a;

in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
tic;
if in_octave
  [x_qp, ~, info] = qp(alpha, H, -linear_term, A, b, lower_bound, upper_bound);
  if info.info ~= 0
    error('demo_coupled_solve: qp stopped early (info %d)', info.info);
  end
else
  x_qp = quadprog(H, -linear_term, [], [], A, b, lower_bound, upper_bound);
end
time_qp = toc;

% The timed SMO solve: both calls, without progress lines.
tic;
g0 = coupled_gradient(primary, secondary, sample_index, block_label, ...
    component_index, alpha, linear_term, lower_bound, upper_bound, ...
    base_weights, B, C, gamma);
result_quiet = coupled_optimizer(primary, secondary, group_index, sample_index, ...
    block_label, component_index, alpha, g0, lower_bound, upper_bound, ...
    base_weights, B, C, gamma, max_iterations, tolerance, 1);
time_smo = toc;
if ~isequal(result_quiet, result)
  error('demo_coupled_solve: the quiet run differs from the one that printed');
end

%% 8. The objectives side by side
f_smo = objective(result);
f_qp = objective(x_qp);
relative = abs(f_smo - f_qp) / max(1, abs(f_qp));
if in_octave
  reference = 'qp';
else
  reference = 'quadprog';
end
fprintf('\n  %-28s %-22s %s\n', 'solver', 'objective p''a - a''Qa/2', 'time');
fprintf('  %-28s %-22.15g %.4f s\n', 'coupled_smo (2 calls)', f_smo, time_smo);
fprintf('  %-28s %-22.15g %.4f s (+ %.4f s to form Q)\n', reference, f_qp, time_qp, time_q);
fprintf('  relative difference: %.2g\n', relative);
if relative > 1e-6
  error('demo_coupled_solve: the objectives differ by more than 1e-6');
end
