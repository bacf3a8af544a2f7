% Two claims of the notes on memory (README.md, docs/design.md). With fixed
% weights, the base kernels summed into one tensor (N = 1, weight 1) give the same optimum, to
% rounding, as the tensor of N = 3 base kernels, for both optimizers. And the
% kernel rule never reads C^2 of every (C+1)^2 elements of a slice, 25/36 of
% it for C = 5: a NaN placed in one element at a time shows which are read
% (the gradient at alpha = 1 turns NaN exactly when the element is read).
1;

function T1 = summed(T, w)
  T1 = sum(T .* reshape(w, 1, []), 2);
end

for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 3, 2, 3, 14, 9);
  name = [kind{1} '_optimizer'];
  [a, info] = feval(name, optimizer_args(P){:});
  R = P;
  if strcmp(kind{1}, 'grouped')
    R.tensor = summed(P.tensor, P.w);
    assert(size(R.tensor), [9 1 9]);
  else
    R.primary = summed(P.primary, P.w);
    R.secondary = summed(P.secondary, P.w);
  end
  R.w = 1;
  [a1, info1] = feval(name, optimizer_args(R){:});
  assert({info.stop, info1.stop}, {'tolerance', 'tolerance'});
  f = qp_objective(P, a);
  f1 = qp_objective(P, a1);
  assert(abs(f1 - f) <= 1e-9 * abs(f), '%s: %.17g summed, %.17g with N = 3', name, f1, f);
  assert(f > qp_objective(P, P.alpha) + 1e-3, 'the start was already optimal');
end

B = 2;  C = 5;  S = B * (C + 1);  n = S;
sample_index = [(1:B)'; kron((1:B)', ones(C, 1))];
component_index = [ones(B, 1); repmat((1:C)', B, 1)];
read = false(S, S);
for r = 1:S
  for c = 1:S
    T = zeros(S, 1, S);
    T(r, 1, c) = NaN;
    g = grouped_gradient(T, sample_index, ones(n, 1), component_index, ones(n, 1), ...
                         zeros(n, 1), [], [], 1, B, C);
    read(r, c) = any(isnan(g));
  end
end
assert(nnz(~read), 25 * B^2);
% Never read: a component against another component of any sample, and a
% sample row against a component column.
components = 1:B*C;
samples = B*C + (1:B);
same_component = mod(components' - components, C) == 0;
assert(~any(read(components, components)(~same_component)));
assert(~any(any(read(samples, components))));
