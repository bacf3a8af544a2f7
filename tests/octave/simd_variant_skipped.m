function skipped = simd_variant_skipped()
  % True, after saying so, when COUPLED_SMO_SIMD names a variant of the
  % sweeps that this processor cannot run: the plug-ins would fall back with
  % a warning, and a suite run for that variant would prove nothing.
  requested = getenv('COUPLED_SMO_SIMD');
  skipped = false;
  if isempty(requested)
    return;
  end
  lastwarn('');
  w = warning('off', 'grouped_optimizer:simdUnavailable');
  P = make_convex_problem('grouped', 2, 1, 1, 4, 1);
  grouped_optimizer(optimizer_args(P){:});
  warning(w);
  [~, id] = lastwarn();
  skipped = strcmp(id, 'grouped_optimizer:simdUnavailable');
  if skipped
    printf('COUPLED_SMO_SIMD=%s cannot run on this processor: suite skipped\n', requested);
  else
    printf('[sweeps] running the %s variant\n', requested);
  end
end
