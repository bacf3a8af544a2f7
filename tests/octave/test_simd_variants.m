% COUPLED_SMO_SIMD as the plug-ins read it when a call starts: every variant
% this processor runs gives the bits, the printed lines and the info of the
% variant it picks itself; a name it does not know, or a variant it cannot
% run, falls back to that one with a <plugin>:simdUnavailable warning.
bits = @(x) typecast(double(x(:)), 'uint64');
saved = getenv('COUPLED_SMO_SIMD');
cleanup = onCleanup(@() setenv('COUPLED_SMO_SIMD', saved));
for kind = {'grouped', 'coupled'}
  P = make_convex_problem(kind{1}, 23, 3, 2, 200, 7);
  P.quiet = 0;
  P.max_iterations = 3000;
  name = [kind{1} '_optimizer'];
  id = [name ':simdUnavailable'];
  unsetenv('COUPLED_SMO_SIMD');
  lastwarn('');
  text = evalc('[a, info] = feval(name, optimizer_args(P){:}, ''CacheMB'', 4);');
  assert(isempty(lastwarn()), '%s warned with the variable unset: %s', name, lastwarn());
  ran = {};
  for variant = {'baseline', 'avx2', 'avx512', 'sse9'}
    setenv('COUPLED_SMO_SIMD', variant{1});
    for cache = {{}, {'CacheMB', 4}}
      lastwarn('');
      t = evalc('[b, i] = feval(name, optimizer_args(P){:}, cache{1}{:});');
      [message, raised] = lastwarn();
      if strcmp(variant{1}, 'sse9')
        assert(strcmp(raised, id), '%s: an unknown name warned "%s"', name, raised);
        assert(~isempty(strfind(message, 'COUPLED_SMO_SIMD=sse9 is not one of')), message);
      elseif ~isempty(raised)
        assert(strcmp(raised, id), '%s, %s: warned "%s"', name, variant{1}, raised);
        assert(~isempty(strfind(message, 'this processor cannot run')), message);
      else
        ran{end + 1} = variant{1};
      end
      assert(isequal(bits(b), bits(a)), '%s, %s: alpha differs', name, variant{1});
      % evalc also captures the warning, with where it was raised from.
      t = t(min([strfind(t, 'smo_iter'), numel(t) + 1]):end);
      assert(strcmp(t, text), '%s, %s: the printed lines differ', name, variant{1});
      for f = {'iterations', 'max_top', 'gradient', 'violation', 'group_multiplier'}
        assert(isequal(bits(i.(f{1})), bits(info.(f{1}))), '%s, %s: info.%s differs', ...
               name, variant{1}, f{1});
      end
      assert(strcmp(i.stop, info.stop));
    end
  end
  assert(any(strcmp(ran, 'baseline')), 'the baseline variant did not run');
  printf('%s: variants run here: %s\n', name, strjoin(unique(ran), ', '));
end
