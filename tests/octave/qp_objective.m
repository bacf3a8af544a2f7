function f = qp_objective(P, a)
  % p'*a - a'*Q*a/2 for P's kernel matrix and linear term.
  a = a(:);
  f = P.p(:)' * a - 0.5 * (a' * P.Q * a);
end
