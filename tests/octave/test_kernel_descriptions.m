1;
% A kernel description in a tensor's place: every plug-in, at each of its
% tensors, refuses a bad one with an error of its own before any work, the
% message naming the argument from 1; kernel_tensor refuses the same ones,
% and builds the tensor a description stands for: rbf within the
% exponentials' rounding of Octave's own exp(-g*sum((x-y).^2)), linear and
% poly of small integers exactly.

function names = plugin_table_names(plugin)
  % The names the messages give the plug-in's inputs, from its help table.
  persistent tables
  if isempty(tables)
    tables = struct( ...
      'grouped_gradient', {{'tensor', 'sample_index', 'block_label', 'component_index', 'alpha', ...
                            'linear_term', '', '', 'base_weights', 'B', 'C'}}, ...
      'grouped_optimizer', {{'tensor', 'sample_index', 'block_label', 'component_index', 'alpha', ...
                             'gradient', 'lower_bound', 'upper_bound', 'base_weights', 'B', 'C', ...
                             'max_iterations', 'tolerance', 'quiet'}}, ...
      'coupled_gradient', {{'primary_tensor', 'secondary_tensor', 'sample_index', 'block_label', ...
                            'component_index', 'alpha', 'linear_term', '', '', 'base_weights', ...
                            'B', 'C', 'gamma'}}, ...
      'coupled_optimizer', {{'primary_tensor', 'secondary_tensor', 'group_index', 'sample_index', ...
                             'block_label', 'component_index', 'alpha', 'gradient', 'lower_bound', ...
                             'upper_bound', 'base_weights', 'B', 'C', 'gamma', 'max_iterations', ...
                             'tolerance', 'quiet'}});
  end
  names = tables.(plugin);
end

function args = says_args(texts)
  % 'says' pairs for check_input_errors.
  args = reshape([repmat({'says'}, 1, numel(texts)); texts(:)'], 1, []);
end

% B = 2 samples of C = 1 component: S = 4 points; N = 1.
X = [0 1; 1 1; 2 0; -1 3];
D = struct('points', X, 'kernels', {{'rbf', 0.5}});
with_kernels = @(kernels) struct('points', X, 'kernels', {kernels});
with_points = @(points) struct('points', points, 'kernels', {{'rbf', 0.5}});
T = reshape(1:16, 4, 1, 4);
plugins = {
  % name, its inputs, the places of its tensors
  'grouped_gradient', {T, [1; 2; 1; 2], [1; 1; 2; 1], [NaN; -7; 1; 1], [1; 0; -1; 0.5], ...
                       [3; 1; 4; 1], [], [], 2, 2, 1}, [1]
  'grouped_optimizer', {T, [1; 2; 1; 2], [1; 1; 1; 1], [1; 1; 1; 1], 0.5 * ones(4, 1), ...
                        [1; -1; 0.5; -0.5], zeros(4, 1), ones(4, 1), 1, 2, 1, 1e6, 1e-9, 1}, [1]
  'coupled_gradient', {T, T, [1; 2; 1; NaN; 0; 99], [1; 1; 2], [NaN; -7; 1], ...
                       [1; 0; -1; 0.5; 2; 0], [3; 1; 4; 1; 5; 9], [], [], 2, 2, 1, 4}, [1 2]
  'coupled_optimizer', {T, T, [1; 2; 3; 1; 2; 3], [1; 2; 1; NaN; 0; 99], [1; 1; 1], ...
                        [NaN; -7; 1], 0.5 * ones(6, 1), zeros(6, 1), zeros(6, 1), ones(6, 1), ...
                        1, 2, 1, 2, 1e6, 1e-9, 1}, [1 2]
};

% A row: {reason, the description, what the message must say ({} for
% nothing more)}; "@" in a text stands for the argument, "argument K (name)".
bad = {
  {'badDescription', struct('points', X), {'@ has no field kernels'}}
  {'badDescription', struct('kernels', {{'rbf', 0.5}}), {'@ has no field points'}}
  {'badDescription', struct('points', X, 'kernels', {{'rbf', 0.5}}, 'gamma', 1), {'@ has the field gamma'}}
  {'badDescription', struct('points', {X, X}, 'kernels', {{'rbf', 0.5}}), {'@ is a 1x2 struct array'}}
  {'badDescription', with_kernels({'rbf'; 0.5}), {'@: kernels is a 2x1 cell; it needs an N x 2 cell'}}
  {'badDescription', with_kernels([0.5 1]), {'kernels is a 1x2 double array'}}
  {'badDescription', with_kernels({0.5, 'rbf'}), {'@: kernels{1,1} is a double array; it needs a kernel name'}}
  {'notRealDouble', with_points(single(X)), {'@: points is a single array; it needs a real, full double array'}}
  {'notRealDouble', with_points(complex(X)), {'points is a complex double array'}}
  {'notRealDouble', with_points(sparse(X)), {'points is a sparse double array'}}
  {'notRealDouble', with_points(int8(X)), {'points is an int8 array'}}
  {'badPoints', with_points([X; 1 1]), {'@: points is 5x2; it needs 4 rows, one point per tensor row (S = B*(C+1) = 4)'}}
  {'badPoints', with_points(X(1:3, :)), {'points is 3x2'}}
  {'badPoints', with_points(cat(3, X, X)), {'points is 4x2x2; it needs an S x d matrix'}}
  {'noFeatures', with_points(zeros(4, 0)), {'@: points is 4x0; it needs at least one feature'}}
  {'nonFinitePoint', with_points([X(1:3, :); 1 NaN]), {'@: points(4,2) is NaN; it needs finite coordinates'}}
  {'nonFinitePoint', with_points([X(1, :); -Inf 1; X(3:4, :)]), {'points(2,1) is -Inf'}}
  {'unknownKernel', with_kernels({'gauss', 0.5}), {'@: kernels{1,1} is ''gauss''; it needs ''rbf'', ''linear'' or ''poly'''}}
  {'unknownKernel', with_kernels({'RBF', 0.5}), {'''RBF'''}}
  {'badKernelParameters', with_kernels({'rbf', -1}), {'@: kernels{1,2}, the parameters of ''rbf'', is -1; it needs gamma, one finite, positive number'}}
  {'badKernelParameters', with_kernels({'rbf', 0}), {'is 0;'}}
  {'badKernelParameters', with_kernels({'rbf', Inf}), {'is Inf;'}}
  {'badKernelParameters', with_kernels({'rbf', NaN}), {'is NaN;'}}
  {'badKernelParameters', with_kernels({'rbf', []}), {'is empty;'}}
  {'badKernelParameters', with_kernels({'rbf', [1 2]}), {'is [1, 2];'}}
  {'badKernelParameters', with_kernels({'rbf', int32(1)}), {'kernels{1,2} is an int32 array; it needs a real, full double array'}}
  {'badKernelParameters', with_kernels({'rbf', '1'}), {'kernels{1,2} is a char array'}}
  {'badKernelParameters', with_kernels({'poly', [1 1]}), {'the parameters of ''poly'', is [1, 1]; it needs [a, c, degree]'}}
  {'badKernelParameters', with_kernels({'poly', [1 1 0]}), {'is [1, 1, 0];'}}
  {'badKernelParameters', with_kernels({'poly', [1 1 2.5]}), {'is [1, 1, 2.5];'}}
  {'badKernelParameters', with_kernels({'poly', [1 1 2^31]}), {'is [1, 1, 2147483648];'}}
  {'badKernelParameters', with_kernels({'poly', [Inf 1 2]}), {'is [Inf, 1, 2];'}}
  {'badKernelParameters', with_kernels({'poly', [1 NaN 2]}), {'is [1, NaN, 2];'}}
  {'badKernelParameters', with_kernels({'poly', [1 1 2 3 4]}), {'is [1, 1, 2, 3, ...];'}}
  {'badKernelParameters', with_kernels({'linear', 1}), {'the parameters of ''linear'', is 1; it needs no parameters, []'}}
};

for p = 1:rows(plugins)
  [name, args, places] = plugins{p, :};
  weights = find(strcmp(plugin_table_names(name), 'base_weights'));
  for place = places
    argument = sprintf('argument %d (%s)', place, plugin_table_names(name){place});
    cases = cellfun(@(row) [{[name ':' row{1}], place, place, row{2}}, ...
                            says_args(strrep(row{3}, '@', argument))], bad, 'UniformOutput', false);
    % N comes from the description, which base_weights must match.
    cases{end + 1} = {[name ':kernelCountMismatch'], place, place, with_kernels({'rbf', 1; 'linear', []}), ...
                      'says', sprintf('%s describes 2 base kernels; it needs N = 1, the rows of argument %d (base_weights)', ...
                                      argument, weights)};
    cases{end + 1} = {[name ':kernelCountMismatch'], place, place, D, weights, [1; 2]};
    cases{end + 1} = {[name ':kernelCountMismatch'], place, place, D, weights, []};
    check_input_errors(name, args, cases);
  end
  if numel(places) == 2
    % Both described: the second must have the first's N.
    check_input_errors(name, args, {{[name ':kernelCountMismatch'], 2, 1, D, 2, with_kernels({'rbf', 1; 'linear', []}), ...
                                     'says', 'argument 2 (secondary_tensor) describes 2 base kernels; it needs N = 1, as argument 1 (primary_tensor) does'}});
    % The other tensor, an array, is sized by the description's N.
    check_input_errors(name, args, {{[name ':badTensorSize'], 2, 1, with_kernels({'rbf', 1; 'linear', []}), ...
                                     weights, [1; 1]}});
  end
end

% kernel_tensor: the same descriptions but for their count of points, which
% it takes as S, and the builder's own call errors.
keep = cellfun(@(row) ~any(strcmp(row{1}, {'badPoints'})) || ~isempty(strfind(row{3}{1}, 'S x d')), bad);
cases = cellfun(@(row) [{['kernel_tensor:' row{1}], 1, 1, row{2}}, ...
                        says_args(strrep(row{3}, '@', 'argument 1 (K)'))], bad(keep), 'UniformOutput', false);
cases = [cases; {
  {'kernel_tensor:tooFewInputs', [], 'count', 0, 'says', '0 inputs given; it needs 1'}
  {'kernel_tensor:tooManyInputs', [], 2, D, 'says', '2 inputs given; it takes 1'}
  {'kernel_tensor:badDescription', 1, 1, T, 'says', 'argument 1 (K) is a double array; it needs a kernel description'}
  {'kernel_tensor:badDescription', 1, 1, {X, {'rbf', 1}}, 'says', 'is a cell array'}
  {'kernel_tensor:outOfMemory', [], 1, with_points(ones(2e5, 1)), 'says', 'could not allocate the 200000x1x200000 tensor'}
}];
check_input_errors('kernel_tensor', {D}, cases);
try
  [a, b] = kernel_tensor(D);
  error('no error raised');
catch err
  assert(strcmp(err.identifier, 'kernel_tensor:tooManyOutputs'), err.identifier);
end

% The tensor: T(r,k,c) is base kernel k of points r and c.
randn('state', 3);
Y = randn(7, 3);
gammas = [0.5, 2, 1e-3, 40];
K = kernel_tensor(struct('points', Y, 'kernels', {[repmat({'rbf'}, 4, 1), num2cell(gammas')]}));
assert(isequal(size(K), [7 4 7]));
for k = 1:4
  for r = 1:7
    for c = 1:7
      expected = exp(-gammas(k) * sum((Y(r, :) - Y(c, :)).^2));
      assert(abs(K(r, k, c) - expected) <= 2 * eps(expected), ...
             'rbf %g, (%d, %d): %.17g, Octave %.17g', gammas(k), r, c, K(r, k, c), expected);
    end
  end
  assert(isequal(squeeze(K(:, k, :)), squeeze(K(:, k, :))'), 'rbf %g is not symmetric', gammas(k));
  assert(all(squeeze(K(:, k, :))(logical(eye(7))) == 1), 'rbf %g is not 1 on the diagonal', gammas(k));
end
% Small integers: every sum and power exact.
Z = [1 -2 0; 3 1 -1; 0 0 2; -1 2 2; 2 -3 1];
poly = {'poly', [1 0 1]; 'poly', [2 -1 2]; 'poly', [1 3 3]; 'poly', [-1 1 5]; 'poly', [1 1 7]};
K = kernel_tensor(struct('points', Z, 'kernels', {[{'linear', []}; poly]}));
G = Z * Z';
assert(isequal(size(K), [5 6 5]) && isequal(squeeze(K(:, 1, :)), G));
for k = 1:rows(poly)
  q = poly{k, 2};
  assert(isequal(squeeze(K(:, k + 1, :)), (q(1) * G + q(2)).^q(3)), 'poly [%g %g %g]', q);
end
% N = 0: an S x 0 x S empty tensor.
assert(isequal(size(kernel_tensor(struct('points', Z, 'kernels', {cell(0, 2)}))), [5 0 5]));
