1;
% grouped_gradient refuses every call that breaks a precondition with an
% error of its own, before it creates its result: Octave keeps running and the
% caller's arrays stay as they were. Calls at the edges still succeed.
% Positions count from 1, as in the call and in the messages.

% A valid problem: B = 2 samples of C = 1 component, N = 1 base kernel; four
% variables, 1 and 2 sample-level, 3 and 4 component-level. The component
% indices of the sample-level variables are never read and hold values that
% would be refused if they were.
tensor = reshape(1:16, 4, 1, 4);
args = {tensor, [1; 2; 1; 2], [1; 1; 2; 1], [NaN; -7; 1; 1], [1; 0; -1; 0.5], ...
        [3; 1; 4; 1], [], [], 2, 2, 1};

id = @(reason) ['grouped_gradient:' reason];
cases = {
  {id('tooFewInputs'), [], 'count', 10}
  {id('notRealDouble'), 1, 1, single(tensor)}
  {id('notRealDouble'), 2, 2, int8([1; 2; 1; 2]), 'says', 'is an int8 array'}
  {id('notRealDouble'), 3, 3, {1; 1; 2; 1}}
  {id('notRealDouble'), 4, 4, sparse([1; 1; 1; 1])}
  {id('notRealDouble'), 5, 5, complex([1; 0; -1; 0.5])}
  {id('notRealDouble'), 6, 6, true(4, 1)}
  {id('notRealDouble'), 9, 9, '2'}
  {id('notRealDouble'), 11, 11, single(1)}
  {id('emptyScalar'), 10, 10, []}
  {id('emptyScalar'), 11, 11, zeros(0, 1)}
  {id('notANumber'), 10, 10, NaN}
  {id('notANumber'), 11, 11, NaN}
  {id('notFinite'), 10, 10, Inf}
  {id('notFinite'), 11, 11, -Inf}
  {id('outOfRange'), 10, 10, 0.9}
  {id('outOfRange'), 10, 10, 2^31}
  {id('outOfRange'), 11, 11, -1}
  {id('layoutTooLarge'), [], 10, 2^16, 11, 2^15}                  % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 10, 2^15, 11, 2^15 - 1, 9, [1; 1]}   % B*(C+1)*N = 2^31
  {id('tooManyRows'), 2, 2, zeros(2^31, 0)}
  {id('tooShort'), 2, 2, zeros(4, 0)}
  {id('tooShort'), 3, 3, [1; 1; 2]}
  {id('tooShort'), 4, 4, [1; 1; 1]}
  {id('tooShort'), 5, 5, [1; 0; -1]}
  {id('tooShort'), 6, 6, [3; 1; 4]}
  {id('tooShort'), 6, 6, 1, 'says', 'has 1 element; it needs at least 4 (n_vars)'}
  {id('badSampleIndex'), 2, 2, [1; 3; 1; 2]}
  {id('badSampleIndex'), 2, 2, [0.5; 2; 1; 2]}
  {id('badSampleIndex'), 2, 2, [1; 2; NaN; 2]}
  {id('badBlockLabel'), 3, 3, [1; NaN; 2; 1]}
  {id('badBlockLabel'), 3, 3, [1; 1; -Inf; 1]}
  {id('badBlockLabel'), 3, 3, [-2^31 - 1; 1; 2; 1]}
  {id('badComponentIndex'), 4, 4, [NaN; -7; 0; 1]}
  {id('badComponentIndex'), 4, 4, [NaN; -7; 1; 2]}
  {id('badComponentIndex'), 4, 11, 0, 1, tensor(1:2, 1, 1:2)}   % C = 0 leaves no component for variables 3 and 4
  % Shapes: the tensor is S x N x S or has S rows, S*N*S elements in all
  % (S = 4, N = 1 here).
  {id('badTensorSize'), 1, 1, tensor(1:15), 'says', 'is 1x15; it needs 4x1x4 or 4x4'}
  {id('badTensorSize'), 1, 1, tensor(:), 'says', 'is 16x1;'}
  {id('badTensorSize'), 1, 1, cat(2, tensor, tensor), 'says', 'is 4x2x4;'}
  {id('badTensorSize'), 1, 1, cat(3, reshape(tensor, 4, 4), eye(4)), 9, [1; 1], ...
   'says', 'permute(cat(3, K1, ..., KN), [1 3 2])'}
  {id('badTensorSize'), 1, 9, zeros(0, 1), 'says', 'it needs to be empty'}
  % sample_index and base_weights are columns; the scalars hold one element.
  {id('notColumn'), 2, 2, [1 2 1 2], 'says', 'is 1x4; it needs a single column, 4x1'}
  {id('notColumn'), 9, 9, [2 1], 'says', 'is 1x2; it needs a single column, 2x1'}
  {id('notScalar'), 10, 10, [2 2], 'says', 'is 1x2; it needs a scalar (1 element)'}
  {id('notScalar'), 11, 11, [1; 1], 'says', 'is 2x1;'}
};
check_input_errors('grouped_gradient', args, cases);

% The message names the input, what it needs and what it got.
try
  grouped_gradient(args{1:4}, [1; 0], args{6:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ['grouped_gradient: argument 5 (alpha) has 2 elements; ' ...
                              'it needs at least 4 (n_vars)']), err.message);
end

% Asking for more outputs than there are is refused.
try
  [g, h] = grouped_gradient(args{:});
  error('no error raised');
catch err
  assert(strcmp(err.identifier, 'grouped_gradient:tooManyOutputs'), err.identifier);
end

% Calls at the edges still succeed.
reference = grouped_gradient(args{:});
assert(isequal(size(reference), [4 1]) && all(isfinite(reference)));
assert(isequal(grouped_gradient(args{:}, 7, 'extra', {}), reference));   % extra inputs
% Inputs 7 and 8 are never read: anything goes there.
assert(isequal(grouped_gradient(args{1:6}, {}, 'text', args{9:end}), reference));
assert(isequal(grouped_gradient(args{1:6}, sparse(1i), single(NaN), args{9:end}), reference));
% Every tensor shape that is accepted reads as S x N x S.
check_tensor_shapes('grouped_gradient', args, 1, 9);
% N = 0: any empty base_weights, with any empty tensor; Q is then 0, so g = p.
for w = {zeros(0, 1), [], zeros(1, 0)}
  for T = {[], zeros(4, 0, 4), zeros(4, 0)}
    assert(isequal(grouped_gradient(T{1}, args{2:8}, w{1}, args{10:end}), args{6}));
  end
end
% n_vars = 0: an empty 0 x 1 result.
assert(isequal(size(grouped_gradient(tensor, zeros(0, 1), [], [], [], [], [], [], ...
                                     args{9:end})), [0 1]));
