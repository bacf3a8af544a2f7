function g = reference_coupled_gradient(primary, secondary, sample_index, block_label, ...
                                        component_index, alpha, linear_term, w, B, C, gamma)
  % linear_term - Q*alpha for the coupled kernel, worked out one scalar
  % operation at a time in the order the plug-in uses, so the bits agree.
  % n_vars is the row count of sample_index, N that of w; B and C are
  % truncated toward zero.
  n_vars = size(sample_index, 1);
  N = size(w, 1);
  B = fix(B);
  C = fix(C);
  g = zeros(n_vars, 1);
  for i = 0:n_vars-1
    acc = linear_term(i+1);
    for j = 0:n_vars-1
      q = coupled_entry(primary, secondary, sample_index, block_label, component_index, ...
                        w, N, B, C, n_vars, gamma, i, j);
      acc = acc - q * alpha(j+1);
    end
    g(i+1) = acc;
  end
end

function q = coupled_entry(primary, secondary, si, bl, ci, w, N, B, C, n_vars, gamma, i, j)
  h = fix(n_vars / 2);
  li = i; if i >= h, li = i - h; end
  lj = j; if j >= h, lj = j - h; end
  s = single_entry(secondary, si, bl, ci, w, N, B, C, li, lj);
  r = 1 / gamma;
  q = s * r;
  if i < h && j < h
    q = q + single_entry(primary, si, bl, ci, w, N, B, C, i, j);
  end
end

function acc = single_entry(T, si, bl, ci, w, N, B, C, i, j)
  % Indices are 0-based; element (r, k, c) of T sits at r + S*k + S*N*c.
  acc = 0;
  if fix(bl(i+1)) ~= fix(bl(j+1))
    return;
  end
  S = B * (C + 1);
  SN = S * N;
  pi = fix(si(i+1)) - 1;
  pj = fix(si(j+1)) - 1;
  if i < B && j < B
    for k = 0:N-1
      x = 0;
      for m = 0:C-1
        x = x + T(C*pi + m + S*k + SN*(C*pj + m) + 1);
      end
      acc = acc + w(k+1) * x;
    end
    return;
  end
  if i < B
    row = C*pi + fix(ci(j+1)) - 1;  col = B*C + pj;
  elseif j < B
    row = C*pj + fix(ci(i+1)) - 1;  col = B*C + pi;
  else
    if fix(ci(i+1)) ~= fix(ci(j+1))
      return;
    end
    row = B*C + pi;  col = B*C + pj;
  end
  for k = 0:N-1
    acc = acc + w(k+1) * T(row + S*k + SN*col + 1);
  end
end
