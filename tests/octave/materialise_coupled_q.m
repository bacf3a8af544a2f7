function Q = materialise_coupled_q(primary, secondary, sample_index, block_label, ...
                                   component_index, w, B, C, n_vars, gamma)
  % The n_vars x n_vars coupled kernel matrix: with h = floor(n_vars/2), both
  % halves address the tensors at their half-local index; every entry is the
  % secondary entry times the rounded 1/gamma, plus the primary entry when
  % both variables lie in the first half.
  h = floor(n_vars / 2);
  sec = materialise_q(secondary, sample_index, block_label, component_index, w, B, C, n_vars - h);
  prim = materialise_q(primary, sample_index, block_label, component_index, w, B, C, h);
  r = 1 / gamma;
  local = [0:h-1, 0:n_vars-h-1] + 1;
  Q = sec(local, local) * r;
  Q(1:h, 1:h) = Q(1:h, 1:h) + prim;
end
