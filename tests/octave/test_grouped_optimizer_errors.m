1;
% grouped_optimizer refuses every call that breaks a precondition with an
% error of its own, before it allocates anything: Octave keeps running and the
% caller's arrays stay as they were. Calls at the edges still succeed.

% A valid problem: B = 2 samples of C = 1 component, N = 1 base kernel; four
% variables, 0 and 1 sample-level, 2 and 3 component-level. The tensor is
% S x N x S = 4 x 1 x 4. It ends by itself (tolerance) in a few dozen steps.
A = [2 1 0 1; 0 1 1 0; 1 0 2 1; 1 1 0 2];
tensor = A' * A;
alpha = [0.5; 0.5; 0.5; 0.5];
args = {tensor, [1; 2; 1; 2], [1; 1; 1; 1], [1; 1; 1; 1], alpha, [1; -1; 0.5; -0.5], ...
        zeros(4, 1), ones(4, 1), 1, 2, 1, 1e6, 1e-9, 1};

id = @(reason) ['grouped_optimizer:' reason];
cases = {
  {id('tooFewInputs'), [], 'count', 13}
  {id('notRealDouble'), 1, 1, single(tensor)}
  {id('notRealDouble'), 2, 2, {1; 2; 1; 2}}
  {id('notRealDouble'), 6, 6, complex([1; -1; 0.5; -0.5])}
  {id('notRealDouble'), 7, 7, sparse(zeros(4, 1))}
  {id('notRealDouble'), 10, 10, single(2), 'says', 'argument 10 (B) is a single array; it needs a real number'}
  {id('notRealDouble'), 14, 14, {1}}
  {id('emptyScalar'), 10, 10, []}
  {id('emptyScalar'), 12, 12, zeros(1, 0)}
  {id('emptyScalar'), 13, 13, []}
  {id('emptyScalar'), 14, 14, []}
  {id('notANumber'), 10, 10, NaN}
  {id('notANumber'), 11, 11, NaN}
  {id('notANumber'), 12, 12, NaN}
  {id('notANumber'), 14, 14, NaN}
  {id('notFinite'), 10, 10, Inf}
  {id('notFinite'), 11, 11, -Inf}
  {id('outOfRange'), 10, 10, 0.9}
  {id('outOfRange'), 10, 10, -1}
  {id('outOfRange'), 10, 10, 2^31}
  {id('outOfRange'), 11, 11, -1}
  {id('outOfRange'), 11, 11, 2^31}
  {id('layoutTooLarge'), [], 10, 2^16, 11, 2^15}                  % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 10, 2^15, 11, 2^15 - 1, 9, [1; 1]}   % B*(C+1)*N = 2^31
  {id('tooManyRows'), 2, 2, zeros(2^31, 0)}
  {id('tooShort'), 2, 2, zeros(4, 0)}
  {id('tooShort'), 3, 3, [1; 1; 1]}
  {id('tooShort'), 4, 4, [1; 1; 1]}
  {id('tooShort'), 5, 5, [0; 0; 0]}
  {id('tooShort'), 6, 6, [1; 2; 3]}
  {id('tooShort'), 6, 6, 1, 'says', 'has 1 element; it needs at least 4 (n_vars)'}
  {id('tooShort'), 7, 7, zeros(3, 1)}
  {id('tooShort'), 8, 8, ones(3, 1)}
  {id('badSampleIndex'), 2, 2, [1; 2; 0; 2]}
  {id('badSampleIndex'), 2, 2, [1; 2; 3; 2]}
  {id('badSampleIndex'), 2, 2, [1; 0.5; 1; 2]}
  {id('badSampleIndex'), 2, 2, [1; NaN; 1; 2]}
  {id('badBlockLabel'), 3, 3, [1; NaN; 1; 1]}
  {id('badBlockLabel'), 3, 3, [1; 1; Inf; 1]}
  {id('badBlockLabel'), 3, 3, [1; 1; 1; 2^31]}
  {id('badComponentIndex'), 4, 4, [1; 1; 0; 1]}
  {id('badComponentIndex'), 4, 4, [1; 1; 1; 2]}
  {id('badComponentIndex'), 4, 11, 0, 1, tensor(1:2, 1:2)}   % C = 0 leaves no component for variables 2 and 3
  % Shapes. The tensor is S x N x S or has S rows, S*N*S elements in all
  % (S = 4, N = 1 here); with N = 0 (any empty base_weights) it is empty.
  {id('badTensorSize'), 1, 1, tensor(1:15)', 'says', '15x1;', 'says', 'needs 4x1x4 or 4x4'}
  {id('badTensorSize'), 1, 1, tensor(:), 'says', '16x1;'}
  {id('badTensorSize'), 1, 1, tensor(:)', 'says', '1x16;'}
  {id('badTensorSize'), 1, 1, [tensor, tensor], 'says', '4x8;'}
  {id('badTensorSize'), 1, 1, reshape([tensor, tensor], 4, 1, 4, 2), 'says', '4x1x4x2;'}
  {id('badTensorSize'), 1, 1, cat(3, tensor, tensor), 9, [1; 1], ...
   'says', 'is 4x4x2; it needs 4x2x4 or 4x8', 'says', 'permute(cat(3, K1, ..., KN), [1 3 2])'}
  {id('badTensorSize'), 1, 1, permute(cat(3, tensor, tensor), [3 1 2]), 9, [1; 1], ...
   'says', 'is 2x4x4; it needs 4x2x4 or 4x8'}
  {id('badTensorSize'), 1, 9, zeros(0, 1), 'says', 'is 4x4; it needs to be empty'}
  {id('badTensorSize'), 1, 9, zeros(1, 0), 'says', 'empty'}
  {id('badTensorSize'), 1, 9, zeros(2^32 + 1, 0), 'says', 'empty'}
  % sample_index and base_weights are columns; the scalars hold one element.
  {id('notColumn'), 2, 2, [1 2 1 2], 'says', 'is 1x4; it needs a single column, 4x1'}
  {id('notColumn'), 2, 2, [1 2; 1 2], 'says', 'is 2x2; it needs a single column, 4x1'}
  {id('notColumn'), 9, 9, [1 1], 'says', 'is 1x2; it needs a single column, 2x1'}
  {id('notColumn'), 9, 9, ones(1, 1, 2), 'says', 'is 1x1x2;'}
  {id('notScalar'), 10, 10, [2 2], 'says', 'is 1x2; it needs a scalar (1 element)'}
  {id('notScalar'), 11, 11, [1; 1], 'says', 'is 2x1;'}
  {id('notScalar'), 12, 12, [1e6 1e6], 'says', 'is 1x2;'}
  {id('notScalar'), 13, 13, [1e-9 0], 'says', 'is 1x2;'}
  {id('notScalar'), 14, 14, ones(1, 1, 2), 'says', 'is 1x1x2;'}
  % Trailing options: a value that is missing, negative, NaN or no real
  % scalar, and a later name that is no option.
  {id('badOption'), 15, 15, 'CacheMB'}
  {id('badOption'), 16, 15, 'CacheMB', 16, -1}
  {id('badOption'), 16, 15, 'cachemb', 16, NaN}
  {id('badOption'), 16, 15, 'CacheMB', 16, [1 2]}
  {id('badOption'), 16, 15, 'CacheMB', 16, 1i}
  {id('badOption'), 16, 15, 'CacheMB', 16, 'big'}
  {id('badOption'), 16, 15, 'CacheMB', 16, 'autos', 'says', 'it needs a non-negative number of MiB, or ''auto'''}
  {id('badOption'), 17, 15, 'CacheMB', 16, 1, 17, 'Other', 18, 2}
  {id('badOption'), 17, 15, 'CacheMB', 16, 1, 17, 2}
  {id('badOption'), [], 15, struct('CacheMB', {1, 2}), 'says', 'argument 15 is a struct array of 2 elements'}
};
check_input_errors('grouped_optimizer', args, cases);

% The message names the input, what it needs and what it got.
try
  grouped_optimizer(args{1:5}, [1; 2; 3], args{7:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ...
    'grouped_optimizer: argument 6 (gradient) has 3 elements; it needs at least 4 (n_vars)'), ...
    err.message);
end

% Asking for more outputs than there are is refused before any work: with
% quiet = 0 nothing is printed.
printed = evalc(['try, [a, b, c] = grouped_optimizer(args{1:13}, 0); catch err, end']);
assert(strcmp(err.identifier, 'grouped_optimizer:tooManyOutputs'), err.identifier);
assert(strcmp(err.message, 'grouped_optimizer: 3 outputs asked for; it returns at most 2'), ...
       err.message);
assert(isempty(printed) && ~exist('a', 'var'), 'the refused call ran');

% Calls at the edges still succeed.
reference = grouped_optimizer(args{:});
assert(~isequal(reference, alpha));
assert(isequal(grouped_optimizer(args{:}, 7, 'extra', {}), reference));   % extra inputs
% max_iterations: +Inf and anything above 2^31 - 1 mean 2^31 - 1, which this
% problem never reaches; -Inf and anything below -2^31 mean none.
for cap = {Inf, 2^31, 1e300}
  assert(isequal(grouped_optimizer(args{1:11}, cap{1}, args{13:end}), reference));
end
for cap = {-Inf, -2^31 - 1, -1e300}
  assert(isequal(grouped_optimizer(args{1:11}, cap{1}, args{13:end}), alpha));
end
% quiet: infinities count as non-zero, so nothing is printed.
for quiet = {Inf, -Inf}
  printed = evalc('r = grouped_optimizer(args{1:13}, quiet{1});');
  assert(isempty(printed) && isequal(r, reference));
end
% tolerance: NaN never stops the run, like -Inf.
assert(isequal(grouped_optimizer(args{1:11}, 5, NaN, 1), ...
               grouped_optimizer(args{1:11}, 5, -Inf, 1)));
% Every tensor shape that is accepted reads as S x N x S.
check_tensor_shapes('grouped_optimizer', args, 1, 9);
% N = 0: any empty base_weights, with any empty tensor; Q is then 0.
bits = @(x) typecast(x(:), 'uint64');
no_kernel = grouped_optimizer([], args{2:8}, zeros(0, 1), args{10:11}, 20, args{13:end});
assert(isequal(size(no_kernel), [4 1]));
for w = {[], zeros(1, 0), zeros(3, 0)}
  for T = {[], zeros(4, 0, 4), zeros(4, 0), zeros(0, 7)}
    assert(isequal(bits(grouped_optimizer(T{1}, args{2:8}, w{1}, args{10:11}, 20, args{13:end})), ...
                   bits(no_kernel)));
  end
end
% n_vars = 0, with every per-variable input empty: alpha comes back as it was.
assert(isequal(grouped_optimizer(tensor, zeros(0, 1), [], [], alpha, [], [], [], args{9:end}), ...
               alpha));
