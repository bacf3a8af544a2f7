function [objective, x] = qp_reference(P)
  % The optimum of  maximise p'*a - a'*Q*a/2  under P's bounds and with the
  % sum of each group of P.group kept at its value in P.alpha, from Octave's
  % qp (which minimises x'*H*x/2 + q'*x).
  groups = unique(P.group(:))';
  A = double(P.group(:)' == groups');
  b = A * P.alpha(:);
  H = (P.Q + P.Q') / 2;
  [x, ~, info] = qp(P.alpha(:), H, -P.p(:), A, b, P.lb(:), P.ub(:), ...
                    optimset('MaxIter', 10000));
  if info.info ~= 0
    error('qp_reference: qp did not reach the optimum (info %d)', info.info);
  end
  objective = qp_objective(P, x);
end
