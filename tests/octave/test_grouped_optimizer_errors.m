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
  {id('notRealDouble'), 0, 0, single(tensor)}
  {id('notRealDouble'), 1, 1, {1; 2; 1; 2}}
  {id('notRealDouble'), 5, 5, complex([1; -1; 0.5; -0.5])}
  {id('notRealDouble'), 6, 6, sparse(zeros(4, 1))}
  {id('notRealDouble'), 9, 9, int32(2)}
  {id('notRealDouble'), 13, 13, true}
  {id('emptyScalar'), 9, 9, []}
  {id('emptyScalar'), 11, 11, zeros(1, 0)}
  {id('emptyScalar'), 12, 12, []}
  {id('emptyScalar'), 13, 13, []}
  {id('notANumber'), 9, 9, NaN}
  {id('notANumber'), 10, 10, NaN}
  {id('notANumber'), 11, 11, NaN}
  {id('notANumber'), 13, 13, NaN}
  {id('notFinite'), 9, 9, Inf}
  {id('notFinite'), 10, 10, -Inf}
  {id('outOfRange'), 9, 9, 0.9}
  {id('outOfRange'), 9, 9, -1}
  {id('outOfRange'), 9, 9, 2^31}
  {id('outOfRange'), 10, 10, -1}
  {id('outOfRange'), 10, 10, 2^31}
  {id('layoutTooLarge'), [], 9, 2^16, 10, 2^15}                  % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 9, 2^15, 10, 2^15 - 1, 8, [1; 1]}   % B*(C+1)*N = 2^31
  {id('tooManyRows'), 1, 1, zeros(2^31, 0)}
  {id('tooManyRows'), 8, 8, zeros(2^32 + 1, 0)}
  {id('tooShort'), 0, 0, tensor(1:15)'}
  {id('tooShort'), 1, 1, zeros(4, 0)}
  {id('tooShort'), 2, 2, [1; 1; 1]}
  {id('tooShort'), 3, 3, [1; 1; 1]}
  {id('tooShort'), 4, 4, [0; 0; 0]}
  {id('tooShort'), 5, 5, [1; 2; 3]}
  {id('tooShort'), 6, 6, zeros(3, 1)}
  {id('tooShort'), 7, 7, ones(3, 1)}
  {id('tooShort'), 8, 8, zeros(1, 0)}
  {id('badSampleIndex'), 1, 1, [1; 2; 0; 2]}
  {id('badSampleIndex'), 1, 1, [1; 2; 3; 2]}
  {id('badSampleIndex'), 1, 1, [1; 0.5; 1; 2]}
  {id('badSampleIndex'), 1, 1, [1; NaN; 1; 2]}
  {id('badBlockLabel'), 2, 2, [1; NaN; 1; 1]}
  {id('badBlockLabel'), 2, 2, [1; 1; Inf; 1]}
  {id('badBlockLabel'), 2, 2, [1; 1; 1; 2^31]}
  {id('badComponentIndex'), 3, 3, [1; 1; 0; 1]}
  {id('badComponentIndex'), 3, 3, [1; 1; 1; 2]}
  {id('badComponentIndex'), 3, 10, 0}   % C = 0 leaves no component for variables 2 and 3
  % Trailing options: a value that is missing, negative, NaN or no real
  % scalar, and a later name that is no option.
  {id('badOption'), [], 14, 'CacheMB'}
  {id('badOption'), [], 14, 'CacheMB', 15, -1}
  {id('badOption'), [], 14, 'cachemb', 15, NaN}
  {id('badOption'), [], 14, 'CacheMB', 15, [1 2]}
  {id('badOption'), [], 14, 'CacheMB', 15, 1i}
  {id('badOption'), [], 14, 'CacheMB', 15, 'big'}
  {id('badOption'), [], 14, 'CacheMB', 15, 1, 16, 'Other', 17, 2}
};
check_input_errors('grouped_optimizer', args, cases);

% The message names the input, what it needs and what it got.
try
  grouped_optimizer(args{1:5}, [1; 2; 3], args{7:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ...
    'grouped_optimizer: input 5 (gradient) has 3 elements; it needs at least 4 (n_vars)'), ...
    err.message);
end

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
% n_vars = 0, with every per-variable input empty: alpha comes back as it was.
assert(isequal(grouped_optimizer(tensor, zeros(0, 1), [], [], alpha, [], [], [], args{9:end}), ...
               alpha));
