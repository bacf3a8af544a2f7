1;
% Every plug-in called with kernel descriptions gives the bits, the printed
% lines and the info of the same call with the tensors kernel_tensor builds
% from them: random problems, each coupled tensor described or not, the
% optimizers with and without the kernel cache.

function K = random_description(S, seed)
  rand('state', seed);
  randn('state', seed);
  K = struct('points', randn(S, 3), ...
             'kernels', {{'rbf', 0.2 + rand(); 'poly', [0.3, 1, 3]; 'linear', []}});
end

function same_call(name, args, described, what)
  % args with tensors, described the same call with descriptions: the same
  % outputs to the bit, and the same printed text.
  fn = str2func(name);
  outputs = 1 + ~isempty(strfind(name, 'optimizer'));
  expected = cell(1, outputs);
  got = cell(1, outputs);
  text = evalc('[expected{:}] = fn(args{:});');
  described_text = evalc('[got{:}] = fn(described{:});');
  assert(strcmp(described_text, text), '%s: the printed lines differ', what);
  assert_same_bits(got{1}, expected{1}, [what ': the result']);
  if outputs == 2
    fields = fieldnames(expected{2});
    assert(isequal(fieldnames(got{2}), fields), '%s: info has other fields', what);
    for f = 1:numel(fields)
      value = expected{2}.(fields{f});
      if ischar(value)
        assert(strcmp(got{2}.(fields{f}), value), '%s: info.%s differs', what, fields{f});
      else
        assert_same_bits(got{2}.(fields{f}), value, [what ': info.' fields{f}]);
      end
    end
  end
end

function word = ifelse(described)
  words = {'a tensor', 'described'};
  word = words{described + 1};
end

B = 4;  C = 2;  S = B * (C + 1);  N = 3;
sample = [(1:B)'; kron((1:B)', ones(C, 1))];
component = [ones(B, 1); repmat((1:C)', B, 1)];
rand('state', 5);
w = rand(N, 1);
K1 = random_description(S, 1);
K2 = random_description(S, 2);
T1 = kernel_tensor(K1);
T2 = kernel_tensor(K2);

% grouped: one tensor.
p = randn(S, 1);  alpha = zeros(S, 1);  lb = -ones(S, 1);  ub = ones(S, 1);  bl = ones(S, 1);
single_args = @(T) {T, sample, bl, component, alpha, p, lb, ub, w, B, C};
same_call('grouped_gradient', single_args(T1), single_args(K1), 'grouped_gradient');
g = grouped_gradient(single_args(T1){:});
for options = {{}, {'CacheMB', 1}}
  optimizer_args = @(T) [{T, sample, bl, component, alpha, g, lb, ub, w, B, C, 300, 1e-10, 0}, options{1}];
  same_call('grouped_optimizer', optimizer_args(T1), optimizer_args(K1), ...
            sprintf('grouped_optimizer %d options', numel(options{1})));
end

% coupled: each tensor described or not.
n = 2 * S;
si = [sample; sample];  ci = [component; component];  blc = ones(S, 1);
group = [sample; B + sample];
alpha = zeros(n, 1);  p = randn(n, 1);  lb = -ones(n, 1);  ub = ones(n, 1);
gamma = 0.7;
tensors = {T1, T2};
descriptions = {K1, K2};
coupled_gradient_args = @(P, Q) {P, Q, si, blc, ci, alpha, p, lb, ub, w, B, C, gamma};
g = coupled_gradient(coupled_gradient_args(T1, T2){:});
for described = {[1 0], [0 1], [1 1]}
  pair = tensors;
  pair(logical(described{1})) = descriptions(logical(described{1}));
  what = sprintf('primary %s, secondary %s', ifelse(described{1}(1)), ifelse(described{1}(2)));
  same_call('coupled_gradient', coupled_gradient_args(T1, T2), coupled_gradient_args(pair{:}), ...
            ['coupled_gradient, ' what]);
  for options = {{}, {'CacheMB', 1}}
    optimizer_args = @(P, Q) [{P, Q, group, si, blc, ci, alpha, g, lb, ub, w, B, C, gamma, 300, 1e-10, 0}, ...
                              options{1}];
    same_call('coupled_optimizer', optimizer_args(T1, T2), optimizer_args(pair{:}), ...
              sprintf('coupled_optimizer, %s, %d options', what, numel(options{1})));
  end
end
