function Q = materialise_q(T, sample_index, block_label, component_index, w, B, C, m)
  % The m x m single-tensor kernel matrix, entry by entry: variable v (0-based)
  % is sample-level when v < B and component-level otherwise; tags are
  % truncated; each entry is one ascending sum over the base kernels of
  % w(k) times the slice term, and for two sample-level variables the term is
  % itself an ascending sum over the components.
  N = numel(w);
  T = reshape(T, B * (C + 1), N, B * (C + 1));
  Q = zeros(m, m);
  for i = 0:m-1
    for j = 0:m-1
      if fix(block_label(i+1)) ~= fix(block_label(j+1))
        continue;
      end
      pi_ = fix(sample_index(i+1)) - 1;
      pj = fix(sample_index(j+1)) - 1;
      acc = 0;
      if i < B && j < B
        for k = 0:N-1
          x = 0;
          for c = 0:C-1
            x = x + T(C*pi_ + c + 1, k+1, C*pj + c + 1);
          end
          acc = acc + w(k+1) * x;
        end
      else
        if i < B
          r = C*pi_ + fix(component_index(j+1)) - 1;
          col = B*C + pj;
        elseif j < B
          r = C*pj + fix(component_index(i+1)) - 1;
          col = B*C + pi_;
        else
          if fix(component_index(i+1)) ~= fix(component_index(j+1))
            continue;
          end
          r = B*C + pi_;
          col = B*C + pj;
        end
        for k = 0:N-1
          acc = acc + w(k+1) * T(r+1, k+1, col+1);
        end
      end
      Q(i+1, j+1) = acc;
    end
  end
end
