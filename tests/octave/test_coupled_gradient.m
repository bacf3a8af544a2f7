function test_coupled_gradient()
  % coupled_gradient from the host: bit-exact agreement with a scalar
  % computation in the same order, the never-read inputs 7 and 8, the shape
  % rules of the variable count, and the caller's arrays left alone.
  rand("state", 20261222);
  randn("state", 20261222);

  % Small random problems, every layout and variable count mixed.
  for trial = 1:40
    args = random_problem(randi(3), randi(3), randi([0 3]), randi([0 9]));
    assert_same_bits(coupled_gradient(args{:}), reference_coupled_gradient(args{[1:7 10:13]}), ...
                     sprintf("random problem %d", trial));
  end

  % C = 0: every variable read is sample-level and every entry +0.0.
  args = random_problem(3, 0, 2, 6);
  assert_same_bits(coupled_gradient(args{:}), reference_coupled_gradient(args{[1:7 10:13]}), ...
                   "C = 0");

  args = random_problem(2, 2, 3, 7);
  expected = reference_coupled_gradient(args{[1:7 10:13]});
  assert_same_bits(coupled_gradient(args{:}), expected, "the base problem");

  % Inputs 7 and 8 are never read.
  fillers = {[], zeros(0, 3), "text", {1, 2}, struct("a", 1), int8([1 2 3]), rand(4), NaN};
  for f = 1:numel(fillers)
    changed = args;
    changed{8} = fillers{f};
    changed{9} = fillers{end + 1 - f};
    assert_same_bits(coupled_gradient(changed{:}), expected, sprintf("filler %d at 7 and 8", f));
  end

  % B and C with a fraction are used as their integer parts.
  for bc = [2.9 2; 2 2.9; 2.9 2.9]'
    changed = args;
    changed{11} = bc(1);
    changed{12} = bc(2);
    assert_same_bits(coupled_gradient(changed{:}), expected, sprintf("B = %g, C = %g", bc));
  end

  % No variables: a 0 x 1 result.
  none = args;
  for k = 3:7
    none{k} = zeros(0, 1);
  end
  g = coupled_gradient(none{:});
  assert(isequal(size(g), [0 1]) && isa(g, "double") && isreal(g), "n_vars = 0 gives a 0x1 result");

  % The caller's arrays stay as they were, bit for bit.
  before = cellfun(@(a) typecast(a(:), "uint64"), args([1:7 10:13]), "UniformOutput", false);
  coupled_gradient(args{:});
  after = cellfun(@(a) typecast(a(:), "uint64"), args([1:7 10:13]), "UniformOutput", false);
  assert(isequal(before, after), "the inputs are unchanged");
end

function args = random_problem(B, C, N, n_vars)
  % The 13 inputs of coupled_gradient. Values span several magnitudes so that
  % any other order of the sums changes bits; the tags carry fractions that
  % the plug-in must drop. Tags past the half-local count are never read and
  % hold labels that would change the result if they were.
  S = B * (C + 1);
  scale = @(varargin) randn(varargin{:}) .* 10 .^ randi([-4 4], varargin{:});
  primary = scale(S, N, S);
  secondary = scale(S, N, S);
  read = n_vars - floor(n_vars / 2);
  sample_index = randi(B, n_vars, 1) + 0.9 * rand(n_vars, 1);
  labels = [1 2 2.5 -0.5 0.7];
  block_label = labels(randi(numel(labels), n_vars, 1)).';
  block_label(read+1:end) = 1e6 + (read+1:n_vars);
  component_index = randi(max(C, 1), n_vars, 1) + 0.5 * rand(n_vars, 1);
  if C == 0
    component_index(:) = 1;  % never read when only sample-level variables are
  end
  alpha = scale(n_vars, 1);
  alpha(rand(n_vars, 1) < 0.2) = 0;
  linear_term = scale(n_vars, 1);
  base_weights = scale(N, 1);
  gamma = 0.25 + 4 * rand();
  args = {primary, secondary, sample_index, block_label, component_index, alpha, ...
          linear_term, zeros(n_vars, 1), ones(n_vars, 1), base_weights, B, C, gamma};
end
