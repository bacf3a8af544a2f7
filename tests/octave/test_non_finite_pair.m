% A run that ends with 'no_pair' because a value that is not finite stood in
% the way warns <plugin>:nonFinitePair, naming it, with one output or two;
% a 'no_pair' stop where nothing could move, or at a stationary point, never
% warns, whatever the kernel holds. Two-variable problems in one group:
% Q = [2 1; 1 2] (grouped, B = 1, C = 1) and Q = [3 2; 2 2] (coupled,
% B = 1, C = 1, gamma = 1, both sample-level), alpha = [0.5; 0.5] inside [0, 1], gradient
% [1; 0], so that variable 1 would go up and variable 2 down.
1;

function args = two_variable_call(kind, P)
  if strcmp(kind, 'grouped')
    args = {P.kernel, [1; 1], [1; 1], [1; 1], P.alpha, P.gradient, P.lb, P.ub, P.w, 1, 1, ...
            10, 0, 1};
  else
    args = {P.kernel, reshape([2 0 0 2], 2, 1, 2), [1; 1], [1; 1], 1, 1, P.alpha, P.gradient, ...
            P.lb, P.ub, P.w, 1, 1, 1, 10, 0, 1};
  end
end

function P = with_value(P, field, element, value)
  P.(field)(element) = value;
end

for kind = {'grouped', 'coupled'}
  name = [kind{1} '_optimizer'];
  id = [name ':nonFinitePair'];
  P.alpha = [0.5; 0.5];
  P.gradient = [1; 0];
  P.lb = [0; 0];
  P.ub = [1; 1];
  P.w = 1;
  if strcmp(kind{1}, 'grouped')
    P.kernel = reshape([2 1 1 2], 2, 1, 2);
  else
    P.kernel = reshape([1 0 0 1], 2, 1, 2);  % the primary tensor
  end
  % Each case: the problem, whether it warns, and what the message says.
  cases = {
    'a NaN weight',                with_value(P, 'w', 1, NaN),          true,  'Q(2,2) is NaN'
    'a NaN tensor diagonal entry', with_value(P, 'kernel', 1, NaN),     true,  'Q(1,1) is NaN'
    'a NaN gradient',              with_value(P, 'gradient', 2, NaN),   true,  'variable 2 has the gradient NaN'
    'an Inf gradient to decrease', with_value(with_value(P, 'alpha', 1, 0), 'alpha', 2, 1), ...
                                   [], ''
    'stationary, NaN weight',      with_value(with_value(P, 'gradient', 1, 0), 'w', 1, NaN), ...
                                   false, ''
  };
  % Variable 1 may only increase, variable 2 only decrease; a gradient of
  % Inf at variable 2, or of -Inf at variable 1, blocks the only pair.
  inf_case = cases{4, 2};
  cases(4, :) = {'an Inf gradient to decrease', with_value(inf_case, 'gradient', 2, Inf), true, ...
                 'variable 2 has the gradient Inf'};
  cases(end + 1, :) = {'a -Inf gradient to increase', with_value(inf_case, 'gradient', 1, -Inf), ...
                       true, 'variable 1 has the gradient -Inf'};
  % Every variable on bounds it cannot leave, NaN everywhere else.
  fixed = with_value(with_value(P, 'gradient', 1, NaN), 'gradient', 2, NaN);
  fixed = with_value(with_value(fixed, 'w', 1, NaN), 'kernel', 1, NaN);
  fixed.lb = fixed.alpha;
  fixed.ub = fixed.alpha;
  cases(end + 1, :) = {'every variable fixed, NaN everywhere', fixed, false, ''};
  % A kernel given by points whose linear base kernel overflows: the message
  % says where such an entry comes from. (In the coupled case the pair's
  % curvature is then Inf, a valid step of -0, and the update's Inf*0 the
  % NaN gradient that ends the run.)
  if strcmp(kind{1}, 'grouped')
    overflowing = P;
    overflowing.kernel = struct('points', [1e200; 1e200], 'kernels', {{'linear', []}});
    cases(end + 1, :) = {'a described kernel that overflows', overflowing, true, ...
                         'comes from the kernels'' points and base kernels and base_weights'};
  end
  % Every variable on its upper bound: none may increase.
  upper = with_value(with_value(P, 'gradient', 1, NaN), 'w', 1, NaN);
  upper.alpha = upper.ub;
  cases(end + 1, :) = {'every variable at its upper bound, NaN gradient', upper, false, ''};

  for c = 1:rows(cases)
    [what, Q, warns, says] = cases{c, :};
    where = sprintf('%s, %s', name, what);
    args = two_variable_call(kind{1}, Q);
    lastwarn('');
    evalc('a = feval(name, args{:});');
    [message, raised] = lastwarn();
    if warns
      assert(strcmp(raised, id), '%s: warned "%s"', where, raised);
      assert(~isempty(strfind(message, says)), '%s: "%s"', where, message);
      assert(~isempty(strfind(message, '''no_pair''')), '%s: "%s"', where, message);
    else
      assert(isempty(raised), '%s: warned %s: %s', where, raised, message);
    end
    % With info too: the stop, no step, alpha as it was, the same warning.
    lastwarn('');
    evalc('[b, info] = feval(name, args{:});');
    [message_info, raised_info] = lastwarn();
    assert(strcmp(info.stop, 'no_pair'), '%s: stop %s', where, info.stop);
    assert(info.iterations == 0 && isequal(b, Q.alpha) && isequal(a, b), '%s', where);
    assert(strcmp(raised_info, raised) && strcmp(message_info, message), '%s', where);
  end

  % A sound call of the same problem moves and does not warn.
  lastwarn('');
  [a, info] = feval(name, two_variable_call(kind{1}, P){:});
  assert(isempty(lastwarn()), '%s warned on a sound call: %s', name, lastwarn());
  assert(info.iterations > 0, '%s: the sound call took no step', name);

  % Turned into an error, the warning ends the call with its identifier.
  warning('error', id);
  try
    feval(name, two_variable_call(kind{1}, with_value(P, 'w', 1, NaN)){:});
    error('%s: the warning turned error did not end the call', name);
  catch err
    assert(strcmp(err.identifier, id), '%s: error %s', name, err.identifier);
  end
  warning('on', id);
end
