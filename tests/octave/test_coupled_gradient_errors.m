1;
% coupled_gradient refuses every call that breaks a precondition with an
% error of its own, before it creates its result: Octave keeps running and the
% caller's arrays stay as they were. Calls at the edges still succeed.

% A valid problem: B = 2 samples of C = 1 component, N = 1 base kernel; six
% variables in two halves that share the tags of local indices 0 .. 2: 0 and 1
% sample-level, 2 component-level. Entries that are never read hold values
% that would be refused if they were: the last three sample indices and the
% component indices of the sample-level variables.
primary = reshape(1:16, 4, 1, 4);
secondary = reshape(16:-1:1, 4, 1, 4);
args = {primary, secondary, [1; 2; 1; NaN; 0; 99], [1; 1; 2], [NaN; -7; 1], ...
        [1; 0; -1; 0.5; 2; 0], [3; 1; 4; 1; 5; 9], [], [], 2, 2, 1, 4};

id = @(reason) ['coupled_gradient:' reason];
cases = {
  {id('tooFewInputs'), [], 'count', 12}
  {id('notRealDouble'), 1, 1, single(primary)}
  {id('notRealDouble'), 2, 2, sparse(reshape(secondary, 4, 4))}
  {id('notRealDouble'), 3, 3, int8([1; 2; 1; 1; 1; 1]), 'says', 'is an int8 array'}
  {id('notRealDouble'), 6, 6, complex([1; 0; -1; 0.5; 2; 0])}
  {id('notRealDouble'), 7, 7, true(6, 1)}
  {id('notRealDouble'), 10, 10, '2'}
  {id('notRealDouble'), 13, 13, {4}}
  {id('emptyScalar'), 11, 11, []}
  {id('emptyScalar'), 12, 12, zeros(0, 1)}
  {id('emptyScalar'), 13, 13, []}
  {id('notANumber'), 11, 11, NaN}
  {id('notANumber'), 12, 12, NaN}
  {id('notANumber'), 13, 13, NaN}
  {id('notFinite'), 11, 11, -Inf}
  {id('notFinite'), 12, 12, Inf}
  {id('outOfRange'), 11, 11, 0}
  {id('outOfRange'), 11, 11, -0.5}
  {id('outOfRange'), 11, 11, 2^31}
  {id('outOfRange'), 12, 12, -1}
  {id('outOfRange'), 12, 12, -2^40}
  {id('zeroGamma'), 13, 13, 0}
  {id('zeroGamma'), 13, 13, -0}
  {id('layoutTooLarge'), [], 11, 2^16, 12, 2^15}                  % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 11, 2^15, 12, 2^15 - 1, 10, [1; 1]}   % B*(C+1)*N = 2^31
  {id('tooManyRows'), 3, 3, zeros(2^31, 0)}
  {id('tooShort'), 3, 3, zeros(6, 0)}
  {id('tooShort'), 4, 4, [1; 1]}
  {id('tooShort'), 5, 5, [1; 1]}
  {id('tooShort'), 6, 6, [1; 0; -1; 0.5; 2]}
  {id('tooShort'), 7, 7, [3; 1; 4; 1; 5]}
  {id('tooShort'), 7, 7, 1, 'says', 'has 1 element; it needs at least 6 (n_vars)'}
  {id('badSampleIndex'), 3, 3, [1; 3; 1; 1; 1; 1]}
  {id('badSampleIndex'), 3, 3, [0; 2; 1; 1; 1; 1]}
  {id('badSampleIndex'), 3, 3, [1; 2; NaN; 1; 1; 1]}
  {id('badBlockLabel'), 4, 4, [1; NaN; 2]}
  {id('badBlockLabel'), 4, 4, [1; 1; -Inf]}
  {id('badBlockLabel'), 4, 4, [-2^31 - 1; 1; 2]}
  {id('badComponentIndex'), 5, 5, [NaN; -7; 0]}
  {id('badComponentIndex'), 5, 5, [NaN; -7; 2]}
  {id('badComponentIndex'), 5, 12, 0, 1, primary(1:2, 1, 1:2), 2, secondary(1:2, 1, 1:2)}   % C = 0 leaves no component for local index 2
  % Shapes. Each tensor is S x N x S or has S rows, S*N*S elements in all
  % (S = 4, N = 1 here); with N = 0 (any empty base_weights) it is empty.
  {id('badTensorSize'), 1, 1, primary(1:15), 'says', 'is 1x15; it needs 4x1x4 or 4x4'}
  {id('badTensorSize'), 2, 2, secondary(1:15), 'says', 'is 1x15;'}
  {id('badTensorSize'), 1, 1, primary(:), 'says', 'is 16x1;'}
  {id('badTensorSize'), 2, 2, cat(2, secondary, secondary), 'says', 'is 4x2x4;'}
  {id('badTensorSize'), 1, 1, reshape(primary, 4, 4, 1, 1, 1, 1), 10, [1; 1], ...
   'says', 'is 4x4; it needs 4x2x4 or 4x8'}
  {id('badTensorSize'), 2, 2, cat(3, reshape(secondary, 4, 4), eye(4)), 10, [1; 1], 1, ...
   cat(2, primary, primary), 'says', 'is 4x4x2;', 'says', 'permute(cat(3, K1, ..., KN), [1 3 2])'}
  {id('badTensorSize'), 1, 10, zeros(0, 1), 'says', 'is 4x1x4; it needs to be empty'}
  {id('badTensorSize'), 1, 10, zeros(1, 0), 'says', 'empty'}
  {id('badTensorSize'), 1, 10, zeros(2^31, 0), 'says', 'empty'}
  % sample_index and base_weights are columns; the scalars hold one element.
  {id('notColumn'), 3, 3, [1 2 1 NaN 0 99], 'says', 'is 1x6; it needs a single column, 6x1'}
  {id('notColumn'), 10, 10, [2 1], 'says', 'is 1x2; it needs a single column, 2x1'}
  {id('notScalar'), 11, 11, [2 2], 'says', 'is 1x2; it needs a scalar (1 element)'}
  {id('notScalar'), 12, 12, [1; 1], 'says', 'is 2x1;'}
  {id('notScalar'), 13, 13, [4 4], 'says', 'is 1x2;'}
};
check_input_errors('coupled_gradient', args, cases);

% The message names the input, what it needs and what it got.
try
  coupled_gradient(args{1:3}, [1; 1], args{5:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ['coupled_gradient: argument 4 (block_label) has 2 elements; ' ...
                              'it needs at least 3 (ceil(n_vars/2))']), err.message);
end

% Asking for more outputs than there are is refused.
try
  [g, h] = coupled_gradient(args{:});
  error('no error raised');
catch err
  assert(strcmp(err.identifier, 'coupled_gradient:tooManyOutputs'), err.identifier);
end

% Calls at the edges still succeed.
reference = coupled_gradient(args{:});
assert(isequal(size(reference), [6 1]) && all(isfinite(reference)));
assert(isequal(coupled_gradient(args{:}, 7, 'extra', {}), reference));   % extra inputs
% Inputs 7 and 8 are never read: anything goes there.
assert(isequal(coupled_gradient(args{1:7}, {}, 'text', args{10:end}), reference));
assert(isequal(coupled_gradient(args{1:7}, sparse(1i), single(NaN), args{10:end}), reference));
% An infinite gamma switches the secondary term off: what remains is finite.
assert(all(isfinite(coupled_gradient(args{1:12}, Inf))));
% Every tensor shape that is accepted reads as S x N x S.
check_tensor_shapes('coupled_gradient', args, [1 2], 10);
% N = 0: any empty base_weights, with any empty tensors; Q is then 0, so g = p.
for w = {zeros(0, 1), [], zeros(1, 0)}
  for T = {[], zeros(4, 0, 4), zeros(4, 0)}
    assert(isequal(coupled_gradient(T{1}, zeros(4, 0), args{3:9}, w{1}, args{11:end}), args{7}));
  end
end
% n_vars = 0: an empty 0 x 1 result.
assert(isequal(size(coupled_gradient(primary, secondary, zeros(0, 1), [], [], [], [], ...
                                     [], [], args{10:end})), [0 1]));
