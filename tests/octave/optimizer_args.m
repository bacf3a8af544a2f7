function args = optimizer_args(P)
  % The input list of the plug-in for P.kind, in the plug-in's input order.
  if strcmp(P.kind, 'grouped')
    args = {P.tensor, P.sample_index, P.block_label, P.component_index, P.alpha, ...
            P.gradient, P.lb, P.ub, P.w, P.B, P.C, P.max_iterations, P.tolerance, P.quiet};
  else
    args = {P.primary, P.secondary, P.group, P.sample_index, P.block_label, ...
            P.component_index, P.alpha, P.gradient, P.lb, P.ub, P.w, P.B, P.C, P.gamma, ...
            P.max_iterations, P.tolerance, P.quiet};
  end
end
