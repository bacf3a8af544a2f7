function test_grouped_gradient()
  % grouped_gradient from the host: bit-exact agreement with a plain
  % evaluation of p - Q*alpha from the kernel matrix written out entry by
  % entry (materialise_q), on random problems with tied values, NaN and
  % infinities, and fractional tags; the never-read inputs 7 and 8; the
  % truncated layout scalars; and the caller's arrays left alone.
  rand("state", 20261223);
  randn("state", 20261223);

  for trial = 1:60
    args = random_problem(randi(3), randi([0 3]), randi([0 3]), randi([0 12]), mod(trial, 4));
    assert_same_bits(grouped_gradient(args{:}), reference(args), ...
                     sprintf("random problem %d (kind %d)", trial, mod(trial, 4)));
  end

  args = random_problem(2, 2, 3, 9, 0);
  expected = reference(args);
  assert_same_bits(grouped_gradient(args{:}), expected, "the base problem");

  % Inputs 7 and 8 are never read.
  fillers = {[], zeros(0, 3), "text", {1, 2}, struct("a", 1), int8([1 2 3]), rand(4), NaN};
  for f = 1:numel(fillers)
    changed = args;
    changed{7} = fillers{f};
    changed{8} = fillers{end + 1 - f};
    assert_same_bits(grouped_gradient(changed{:}), expected, sprintf("filler %d at 7 and 8", f));
  end

  % B and C with a fraction are used as their integer parts.
  for bc = [2.9 2; 2 2.9; 2.9 2.9]'
    changed = args;
    changed{10} = bc(1);
    changed{11} = bc(2);
    assert_same_bits(grouped_gradient(changed{:}), expected, sprintf("B = %g, C = %g", bc));
  end

  % No variables: a 0 x 1 result.
  none = args;
  for k = 2:6
    none{k} = zeros(0, 1);
  end
  g = grouped_gradient(none{:});
  assert(isequal(size(g), [0 1]) && isa(g, "double") && isreal(g), "n_vars = 0 gives a 0x1 result");

  % The caller's arrays stay as they were, bit for bit.
  before = cellfun(@(a) typecast(a(:), "uint64"), args([1:6 9:11]), "UniformOutput", false);
  grouped_gradient(args{:});
  after = cellfun(@(a) typecast(a(:), "uint64"), args([1:6 9:11]), "UniformOutput", false);
  assert(isequal(before, after), "the inputs are unchanged");
end

function g = reference(args)
  % p - Q*alpha: g(k) starts at p(k), then Q(k,j)*alpha(j) is subtracted for
  % j = 1..n in turn, with Q from the rule written out entry by entry.
  [T, si, bl, ci, alpha, p, ~, ~, w, B, C] = args{:};
  n = size(si, 1);
  Q = materialise_q(T, si, bl, ci, w, fix(B), fix(C), n);
  g = zeros(n, 1);
  for k = 1:n
    acc = p(k);
    for j = 1:n
      acc = acc - Q(k, j) * alpha(j);
    end
    g(k) = acc;
  end
end

function args = random_problem(B, C, N, n, kind)
  % The 11 inputs of grouped_gradient. kind 0: values over many magnitudes,
  % so any other order of the sums changes bits; 1: small whole numbers, so
  % entries and products tie; 2: as 0 with NaN and infinities sprinkled in;
  % 3: as 0 with every tag carrying a fraction (labels -0.5 and 0.7 both
  % truncate to 0, so they interact). Tags always carry fractions the plug-in
  % must drop.
  S = B * (C + 1);
  if kind == 1
    draw = @(varargin) randi([-2 2], varargin{:});
  else
    draw = @(varargin) randn(varargin{:}) .* 10 .^ randi([-4 4], varargin{:});
  end
  T = draw(S, N, S);
  alpha = draw(n, 1);
  alpha(rand(n, 1) < 0.2) = 0;
  p = draw(n, 1);
  w = draw(N, 1);
  if kind == 2
    specials = [NaN Inf -Inf];
    T(rand(size(T)) < 0.05) = specials(randi(3));
    alpha(rand(n, 1) < 0.1) = specials(randi(3));
    p(rand(n, 1) < 0.1) = NaN;
  end
  fraction = 0.25;
  labels = [1 2 2.5];
  if kind == 3
    fraction = 0.9;
    labels = [1 2 2.5 -0.5 0.7];
  end
  sample_index = randi(B, n, 1) + fraction * rand(n, 1);
  block_label = labels(randi(numel(labels), n, 1)).';
  component_index = randi(max(C, 1), n, 1) + fraction * rand(n, 1);
  if C == 0
    % Every variable past the first B would need a component: keep n <= B.
    n = min(n, B);
    sample_index = sample_index(1:n);
    block_label = block_label(1:n);
    component_index = ones(n, 1);
    alpha = alpha(1:n);
    p = p(1:n);
  end
  args = {T, sample_index, block_label, component_index, alpha, p, ...
          zeros(n, 1), ones(n, 1), w, B, C};
end
