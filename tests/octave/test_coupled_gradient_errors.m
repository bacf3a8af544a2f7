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
  {id('notRealDouble'), 0, 0, single(primary)}
  {id('notRealDouble'), 1, 1, sparse(reshape(secondary, 4, 4))}
  {id('notRealDouble'), 2, 2, int8([1; 2; 1; 1; 1; 1])}
  {id('notRealDouble'), 5, 5, complex([1; 0; -1; 0.5; 2; 0])}
  {id('notRealDouble'), 6, 6, true(6, 1)}
  {id('notRealDouble'), 9, 9, '2'}
  {id('notRealDouble'), 12, 12, {4}}
  {id('emptyScalar'), 10, 10, []}
  {id('emptyScalar'), 11, 11, zeros(0, 1)}
  {id('emptyScalar'), 12, 12, []}
  {id('notANumber'), 10, 10, NaN}
  {id('notANumber'), 11, 11, NaN}
  {id('notANumber'), 12, 12, NaN}
  {id('notFinite'), 10, 10, -Inf}
  {id('notFinite'), 11, 11, Inf}
  {id('outOfRange'), 10, 10, 0}
  {id('outOfRange'), 10, 10, -0.5}
  {id('outOfRange'), 10, 10, 2^31}
  {id('outOfRange'), 11, 11, -1}
  {id('outOfRange'), 11, 11, -2^40}
  {id('zeroGamma'), 12, 12, 0}
  {id('zeroGamma'), 12, 12, -0}
  {id('layoutTooLarge'), [], 10, 2^16, 11, 2^15}                  % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 10, 2^15, 11, 2^15 - 1, 9, [1; 1]}   % B*(C+1)*N = 2^31
  {id('tooManyRows'), 2, 2, zeros(2^31, 0)}
  {id('tooManyRows'), 9, 9, zeros(2^31, 0)}
  {id('tooShort'), 0, 0, primary(1:15)}
  {id('tooShort'), 1, 1, secondary(1:15)}
  {id('tooShort'), 2, 2, zeros(6, 0)}
  {id('tooShort'), 3, 3, [1; 1]}
  {id('tooShort'), 4, 4, [1; 1]}
  {id('tooShort'), 5, 5, [1; 0; -1; 0.5; 2]}
  {id('tooShort'), 6, 6, [3; 1; 4; 1; 5]}
  {id('tooShort'), 9, 9, zeros(1, 0)}
  {id('badSampleIndex'), 2, 2, [1; 3; 1; 1; 1; 1]}
  {id('badSampleIndex'), 2, 2, [0; 2; 1; 1; 1; 1]}
  {id('badSampleIndex'), 2, 2, [1; 2; NaN; 1; 1; 1]}
  {id('badBlockLabel'), 3, 3, [1; NaN; 2]}
  {id('badBlockLabel'), 3, 3, [1; 1; -Inf]}
  {id('badBlockLabel'), 3, 3, [-2^31 - 1; 1; 2]}
  {id('badComponentIndex'), 4, 4, [NaN; -7; 0]}
  {id('badComponentIndex'), 4, 4, [NaN; -7; 2]}
  {id('badComponentIndex'), 4, 11, 0}   % C = 0 leaves no component for local index 2
};
check_input_errors('coupled_gradient', args, cases);

% The message names the input, what it needs and what it got.
try
  coupled_gradient(args{1:3}, [1; 1], args{5:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ['coupled_gradient: input 3 (block_label) has 2 elements; ' ...
                              'it needs at least 3 (ceil(n_vars/2))']), err.message);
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
% n_vars = 0: an empty 0 x 1 result.
assert(isequal(size(coupled_gradient(primary, secondary, zeros(0, 1), [], [], [], [], ...
                                     [], [], args{10:end})), [0 1]));
