1;
% coupled_optimizer refuses every call that breaks a precondition with an
% error of its own, before it allocates anything: Octave keeps running and the
% caller's arrays stay as they were. Calls at the edges still succeed.

% A valid problem: B = 2 samples of C = 1 component, N = 1 base kernel; six
% variables in two halves that share the tags of local indices 0 .. 2 (0 and 1
% sample-level, 2 component-level), in 2*B = 4 groups. Entries that are never
% read hold values that would be refused if they were. The starting gradient
% is what coupled_gradient gives; the run ends by itself (tolerance).
A = [2 1 0 1; 0 1 1 0; 1 0 2 1; 1 1 0 2];
primary = A' * A;
secondary = A * A';
sample_index = [1; 2; 1; NaN; 0; 99];
block_label = [1; 1; 1];
component_index = [NaN; -7; 1];
alpha = [0.5; 0.5; 0.5; 0.5; 0.5; 0.5];
gradient = coupled_gradient(primary, secondary, sample_index, block_label, component_index, ...
                            alpha, [1; -1; 0.5; -0.5; 2; 0], [], [], 1, 2, 1, 2);
args = {primary, secondary, [1; 2; 3; 1; 2; 3], sample_index, block_label, component_index, ...
        alpha, gradient, zeros(6, 1), ones(6, 1), 1, 2, 1, 2, 1e6, 1e-9, 1};

id = @(reason) ['coupled_optimizer:' reason];
cases = {
  {id('tooFewInputs'), [], 'count', 16}
  {id('notRealDouble'), 1, 1, single(primary)}
  {id('notRealDouble'), 3, 3, int32([1; 2; 3; 1; 2; 3]), 'says', 'is an int32 array'}
  {id('notRealDouble'), 8, 8, complex(gradient)}
  {id('notRealDouble'), 9, 9, sparse(zeros(6, 1))}
  {id('notRealDouble'), 14, 14, {2}}
  {id('notRealDouble'), 17, 17, 'q'}
  {id('emptyScalar'), 12, 12, []}
  {id('emptyScalar'), 14, 14, []}
  {id('emptyScalar'), 15, 15, []}
  {id('emptyScalar'), 16, 16, zeros(1, 0)}
  {id('emptyScalar'), 17, 17, []}
  {id('notANumber'), 12, 12, NaN}
  {id('notANumber'), 13, 13, NaN}
  {id('notANumber'), 14, 14, NaN}
  {id('notANumber'), 15, 15, NaN}
  {id('notANumber'), 17, 17, NaN}
  {id('notFinite'), 12, 12, Inf}
  {id('notFinite'), 13, 13, -Inf}
  {id('outOfRange'), 12, 12, 0.5}
  {id('outOfRange'), 12, 12, -3}
  {id('outOfRange'), 13, 13, -1}
  {id('outOfRange'), 13, 13, 2^31}
  {id('zeroGamma'), 14, 14, 0}
  {id('layoutTooLarge'), [], 12, 2^16, 13, 2^15}                   % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 12, 2^15, 13, 2^15 - 1, 11, [1; 1]}   % B*(C+1)*N = 2^31
  {id('layoutTooLarge'), 12, 12, 2^30, 13, 0}                      % 2*B = 2^31 groups
  {id('tooManyRows'), 4, 4, zeros(2^31, 0)}
  {id('tooShort'), 3, 3, [1; 2; 3; 1; 2]}
  {id('tooShort'), 4, 4, zeros(6, 0)}
  {id('tooShort'), 5, 5, [1; 1]}
  {id('tooShort'), 6, 6, [1; 1]}
  {id('tooShort'), 7, 7, alpha(1:5)}
  {id('tooShort'), 8, 8, gradient(1:3)}
  {id('tooShort'), 9, 9, zeros(5, 1)}
  {id('tooShort'), 10, 10, ones(5, 1)}
  {id('tooShort'), 8, 8, 1, 'says', 'has 1 element; it needs at least 6 (n_vars)'}
  {id('badSampleIndex'), 4, 4, [1; 3; 1; 1; 1; 1]}
  {id('badSampleIndex'), 4, 4, [1; 2; 0.5; 1; 1; 1]}
  {id('badBlockLabel'), 5, 5, [1; NaN; 1]}
  {id('badBlockLabel'), 5, 5, [1; 1; 2^31]}
  {id('badComponentIndex'), 6, 6, [NaN; -7; 0]}
  {id('badComponentIndex'), 6, 6, [NaN; -7; NaN]}
  {id('badComponentIndex'), 6, 13, 0, 1, primary(1:2, 1:2), 2, secondary(1:2, 1:2)}   % C = 0 leaves no component for local index 2
  {id('badGroup'), 3, 3, [1; 2; 3; 1; 2; 0]}
  {id('badGroup'), 3, 3, [1; 2; 3; 1; 2; 5]}
  {id('badGroup'), 3, 3, [1; 2; NaN; 1; 2; 3]}
  {id('badGroup'), 3, 3, [1; 2; 3; 0.5; 2; 3], 'says', 'has 0.5 at element 4'}
  % Shapes. Each tensor is S x N x S or has S rows, S*N*S elements in all
  % (S = 4, N = 1 here); with N = 0 (any empty base_weights) it is empty.
  {id('badTensorSize'), 1, 1, primary(1:15), 'says', 'is 1x15; it needs 4x1x4 or 4x4'}
  {id('badTensorSize'), 2, 2, secondary(1:15), 'says', 'is 1x15;'}
  {id('badTensorSize'), 2, 2, secondary(:), 'says', 'is 16x1;'}
  {id('badTensorSize'), 2, 2, [secondary; secondary], 'says', 'is 8x4;'}
  {id('badTensorSize'), 1, 1, cat(3, primary, primary), 11, [1; 1], ...
   'says', 'is 4x4x2; it needs 4x2x4 or 4x8', 'says', 'permute(cat(3, K1, ..., KN), [1 3 2])'}
  {id('badTensorSize'), 1, 11, zeros(0, 1), 'says', 'is 4x4; it needs to be empty'}
  {id('badTensorSize'), 1, 11, zeros(1, 0), 'says', 'empty'}
  {id('badTensorSize'), 1, 11, zeros(2^32 + 1, 0), 'says', 'empty'}
  % sample_index and base_weights are columns; the scalars hold one element.
  {id('notColumn'), 4, 4, sample_index', 'says', 'is 1x6; it needs a single column, 6x1'}
  {id('notColumn'), 11, 11, [1 1], 'says', 'is 1x2; it needs a single column, 2x1'}
  {id('notScalar'), 12, 12, [2 2], 'says', 'is 1x2; it needs a scalar (1 element)'}
  {id('notScalar'), 13, 13, [1; 1], 'says', 'is 2x1;'}
  {id('notScalar'), 14, 14, [2 2], 'says', 'is 1x2;'}
  {id('notScalar'), 15, 15, [1e6 1], 'says', 'is 1x2;'}
  {id('notScalar'), 16, 16, [1e-9; 0], 'says', 'is 2x1;'}
  {id('notScalar'), 17, 17, ones(2), 'says', 'is 2x2;'}
  % Trailing options: a value that is missing, negative, NaN or no real
  % scalar, and a later name that is no option.
  {id('badOption'), 18, 18, 'CacheMB'}
  {id('badOption'), 19, 18, 'CacheMB', 19, -1}
  {id('badOption'), 19, 18, 'cachemb', 19, NaN}
  {id('badOption'), 19, 18, 'CacheMB', 19, [1 2]}
  {id('badOption'), 19, 18, 'CacheMB', 19, 1i}
  {id('badOption'), 19, 18, 'CacheMB', 19, 'big'}
  {id('badOption'), 19, 18, 'CacheMB', 19, 'autos', 'says', 'it needs a non-negative number of MiB, or ''auto'''}
  {id('badOption'), 20, 18, 'CacheMB', 19, 1, 20, 'Other', 21, 2}
  {id('badOption'), 20, 18, 'CacheMB', 19, 1, 20, 2}
};
check_input_errors('coupled_optimizer', args, cases);

% The message names the input, what it needs and what it got.
try
  coupled_optimizer(args{1:7}, [1; 2; 3], args{9:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ...
    'coupled_optimizer: argument 8 (gradient) has 3 elements; it needs at least 6 (n_vars)'), ...
    err.message);
end

% Asking for more outputs than there are is refused before any work: with
% quiet = 0 nothing is printed.
printed = evalc(['try, [a, b, c] = coupled_optimizer(args{1:16}, 0); catch err, end']);
assert(strcmp(err.identifier, 'coupled_optimizer:tooManyOutputs'), err.identifier);
assert(isempty(printed) && ~exist('a', 'var'), 'the refused call ran');

% Calls at the edges still succeed.
reference = coupled_optimizer(args{:});
assert(~isequal(reference, alpha));
assert(isequal(coupled_optimizer(args{:}, 7, 'extra', {}), reference));   % extra inputs
% max_iterations: +Inf and anything above 2^31 - 1 mean 2^31 - 1, which this
% problem never reaches; -Inf and anything below -2^31 mean none.
for cap = {Inf, 2^31, 1e300}
  assert(isequal(coupled_optimizer(args{1:14}, cap{1}, args{16:end}), reference));
end
for cap = {-Inf, -2^31 - 1, -1e300}
  assert(isequal(coupled_optimizer(args{1:14}, cap{1}, args{16:end}), alpha));
end
% quiet: infinities count as non-zero, so nothing is printed.
for quiet = {Inf, -Inf}
  printed = evalc('r = coupled_optimizer(args{1:16}, quiet{1});');
  assert(isempty(printed) && isequal(r, reference));
end
% tolerance: NaN never stops the run, like -Inf. gamma: Inf is allowed.
assert(isequal(coupled_optimizer(args{1:14}, 5, NaN, 1), ...
               coupled_optimizer(args{1:14}, 5, -Inf, 1)));
assert(isequal(size(coupled_optimizer(args{1:13}, Inf, args{15:end})), [6 1]));
% Every tensor shape that is accepted reads as S x N x S.
check_tensor_shapes('coupled_optimizer', args, [1 2], 11);
% N = 0: any empty base_weights, with any empty tensors; Q is then 0.
bits = @(x) typecast(x(:), 'uint64');
no_kernel = coupled_optimizer([], [], args{3:10}, zeros(0, 1), args{12:14}, 20, args{16:end});
assert(isequal(size(no_kernel), [6 1]));
for w = {[], zeros(1, 0)}
  for T = {[], zeros(4, 0, 4), zeros(4, 0)}
    assert(isequal(bits(coupled_optimizer(T{1}, zeros(0, 3), args{3:10}, w{1}, args{12:14}, 20, ...
                                          args{16:end})), bits(no_kernel)));
  end
end
% n_vars = 0, with every per-variable input empty: alpha comes back as it was.
assert(isequal(coupled_optimizer(primary, secondary, [], zeros(0, 1), [], [], alpha, [], [], [], ...
                                 args{11:end}), alpha));
