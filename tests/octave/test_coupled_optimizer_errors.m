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
  {id('notRealDouble'), 0, 0, single(primary)}
  {id('notRealDouble'), 2, 2, int32([1; 2; 3; 1; 2; 3])}
  {id('notRealDouble'), 7, 7, complex(gradient)}
  {id('notRealDouble'), 8, 8, sparse(zeros(6, 1))}
  {id('notRealDouble'), 13, 13, {2}}
  {id('notRealDouble'), 16, 16, 'q'}
  {id('emptyScalar'), 11, 11, []}
  {id('emptyScalar'), 13, 13, []}
  {id('emptyScalar'), 14, 14, []}
  {id('emptyScalar'), 15, 15, zeros(1, 0)}
  {id('emptyScalar'), 16, 16, []}
  {id('notANumber'), 11, 11, NaN}
  {id('notANumber'), 12, 12, NaN}
  {id('notANumber'), 13, 13, NaN}
  {id('notANumber'), 14, 14, NaN}
  {id('notANumber'), 16, 16, NaN}
  {id('notFinite'), 11, 11, Inf}
  {id('notFinite'), 12, 12, -Inf}
  {id('outOfRange'), 11, 11, 0.5}
  {id('outOfRange'), 11, 11, -3}
  {id('outOfRange'), 12, 12, -1}
  {id('outOfRange'), 12, 12, 2^31}
  {id('zeroGamma'), 13, 13, 0}
  {id('layoutTooLarge'), [], 11, 2^16, 12, 2^15}                   % B*(C+1) = 2^31
  {id('layoutTooLarge'), [], 11, 2^15, 12, 2^15 - 1, 10, [1; 1]}   % B*(C+1)*N = 2^31
  {id('layoutTooLarge'), 11, 11, 2^30, 12, 0}                      % 2*B = 2^31 groups
  {id('tooManyRows'), 3, 3, zeros(2^31, 0)}
  {id('tooManyRows'), 10, 10, zeros(2^32 + 1, 0)}
  {id('tooShort'), 0, 0, primary(1:15)}
  {id('tooShort'), 1, 1, secondary(1:15)}
  {id('tooShort'), 2, 2, [1; 2; 3; 1; 2]}
  {id('tooShort'), 3, 3, zeros(6, 0)}
  {id('tooShort'), 4, 4, [1; 1]}
  {id('tooShort'), 5, 5, [1; 1]}
  {id('tooShort'), 6, 6, alpha(1:5)}
  {id('tooShort'), 7, 7, gradient(1:3)}
  {id('tooShort'), 8, 8, zeros(5, 1)}
  {id('tooShort'), 9, 9, ones(5, 1)}
  {id('tooShort'), 10, 10, zeros(1, 0)}
  {id('badSampleIndex'), 3, 3, [1; 3; 1; 1; 1; 1]}
  {id('badSampleIndex'), 3, 3, [1; 2; 0.5; 1; 1; 1]}
  {id('badBlockLabel'), 4, 4, [1; NaN; 1]}
  {id('badBlockLabel'), 4, 4, [1; 1; 2^31]}
  {id('badComponentIndex'), 5, 5, [NaN; -7; 0]}
  {id('badComponentIndex'), 5, 5, [NaN; -7; NaN]}
  {id('badComponentIndex'), 5, 12, 0}   % C = 0 leaves no component for local index 2
  {id('badGroup'), 2, 2, [1; 2; 3; 1; 2; 0]}
  {id('badGroup'), 2, 2, [1; 2; 3; 1; 2; 5]}
  {id('badGroup'), 2, 2, [1; 2; NaN; 1; 2; 3]}
  % Trailing options: a value that is missing, negative, NaN or no real
  % scalar, and a later name that is no option.
  {id('badOption'), [], 17, 'CacheMB'}
  {id('badOption'), [], 17, 'CacheMB', 18, -1}
  {id('badOption'), [], 17, 'cachemb', 18, NaN}
  {id('badOption'), [], 17, 'CacheMB', 18, [1 2]}
  {id('badOption'), [], 17, 'CacheMB', 18, 1i}
  {id('badOption'), [], 17, 'CacheMB', 18, 'big'}
  {id('badOption'), [], 17, 'CacheMB', 18, 1, 19, 'Other', 20, 2}
};
check_input_errors('coupled_optimizer', args, cases);

% The message names the input, what it needs and what it got.
try
  coupled_optimizer(args{1:7}, [1; 2; 3], args{9:end});
  error('no error raised');
catch err
  assert(strcmp(err.message, ...
    'coupled_optimizer: input 7 (gradient) has 3 elements; it needs at least 6 (n_vars)'), ...
    err.message);
end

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
% n_vars = 0, with every per-variable input empty: alpha comes back as it was.
assert(isequal(coupled_optimizer(primary, secondary, [], zeros(0, 1), [], [], alpha, [], [], [], ...
                                 args{11:end}), alpha));
