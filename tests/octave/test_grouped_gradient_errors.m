1;
% grouped_gradient refuses every call that breaks a precondition with an
% error of its own, before it creates its result: Octave keeps running and the
% caller's arrays stay as they were. Calls at the edges still succeed.

% A valid problem: B = 2 samples of C = 1 component, N = 1 base kernel; four
% variables, 0 and 1 sample-level, 2 and 3 component-level. The component
% indices of the sample-level variables are never read and hold values that
% would be refused if they were.
tensor = reshape(1:16, 4, 1, 4);
args = {tensor, [1; 2; 1; 2], [1; 1; 2; 1], [NaN; -7; 1; 1], [1; 0; -1; 0.5], ...
        [3; 1; 4; 1], [], [], 2, 2, 1};

id = @(reason) ['grouped_gradient:' reason];
cases = {
  {id('tooFewInputs'), [], 'count', 10}
  {id('notRealDouble'), 0, 0, single(tensor)}
  {id('notRealDouble'), 1, 1, int8([1; 2; 1; 2])}
  {id('notRealDouble'), 2, 2, {1; 1; 2; 1}}
  {id('notRealDouble'), 3, 3, sparse([1; 1; 1; 1])}
  {id('notRealDouble'), 4, 4, complex([1; 0; -1; 0.5])}
  {id('notRealDouble'), 5, 5, true(4, 1)}
  {id('notRealDouble'), 8, 8, '2'}
  {id('notRealDouble'), 10, 10, int32(1)}
  {id('emptyScalar'), 9, 9, []}
  {id('emptyScalar'), 10, 10, zeros(0, 1)}
  {id('notANumber'), 9, 9, NaN}
  {id('notANumber'), 10, 10, NaN}
  {id('notFinite'), 9, 9, Inf}
  {id('notFinite'), 10, 10, -Inf}
  {id('outOfRange'), 9, 9, 0.9}
  {id('outOfRange'), 9, 9, 2^31}
  {id('outOfRange'), 10, 10, -1}
  {id('layoutTooLarge'), [], 9, 2^16, 10, 2^15}                  % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 9, 2^15, 10, 2^15 - 1, 8, [1; 1]}   % B*(C+1)*N = 2^31
  {id('tooManyRows'), 1, 1, zeros(2^31, 0)}
  {id('tooManyRows'), 8, 8, zeros(2^31, 0)}
  {id('tooShort'), 0, 0, tensor(1:15)}
  {id('tooShort'), 1, 1, zeros(4, 0)}
  {id('tooShort'), 2, 2, [1; 1; 2]}
  {id('tooShort'), 3, 3, [1; 1; 1]}
  {id('tooShort'), 4, 4, [1; 0; -1]}
  {id('tooShort'), 5, 5, [3; 1; 4]}
  {id('tooShort'), 8, 8, zeros(1, 0)}
  {id('badSampleIndex'), 1, 1, [1; 3; 1; 2]}
  {id('badSampleIndex'), 1, 1, [0.5; 2; 1; 2]}
  {id('badSampleIndex'), 1, 1, [1; 2; NaN; 2]}
  {id('badBlockLabel'), 2, 2, [1; NaN; 2; 1]}
  {id('badBlockLabel'), 2, 2, [1; 1; -Inf; 1]}
  {id('badBlockLabel'), 2, 2, [-2^31 - 1; 1; 2; 1]}
  {id('badComponentIndex'), 3, 3, [NaN; -7; 0; 1]}
  {id('badComponentIndex'), 3, 3, [NaN; -7; 1; 2]}
  {id('badComponentIndex'), 3, 10, 0}   % C = 0 leaves no component for variables 2 and 3
};
check_input_errors('grouped_gradient', args, cases);

% The message names the input, what it needs and what it got.
try
  grouped_gradient(args{1:4}, [1; 0], args{6:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ['grouped_gradient: input 4 (alpha) has 2 elements; ' ...
                              'it needs at least 4 (n_vars)']), err.message);
end

% Calls at the edges still succeed.
reference = grouped_gradient(args{:});
assert(isequal(size(reference), [4 1]) && all(isfinite(reference)));
assert(isequal(grouped_gradient(args{:}, 7, 'extra', {}), reference));   % extra inputs
% Inputs 7 and 8 are never read: anything goes there.
assert(isequal(grouped_gradient(args{1:6}, {}, 'text', args{9:end}), reference));
assert(isequal(grouped_gradient(args{1:6}, sparse(1i), single(NaN), args{9:end}), reference));
% n_vars = 0: an empty 0 x 1 result.
assert(isequal(size(grouped_gradient(tensor, zeros(0, 1), [], [], [], [], [], [], ...
                                     args{9:end})), [0 1]));
