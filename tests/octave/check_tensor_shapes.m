function check_tensor_shapes(plugin, args, tensors, weights)
% check_tensor_shapes(PLUGIN, ARGS, TENSORS, WEIGHTS): ARGS is a valid call
% with N = 1, its tensors (at the positions TENSORS) S x S or S x 1 x S and
% base_weights at position WEIGHTS. Every tensor shape that the plug-ins
% accept gives the bits of the S x N x S one: for N = 1 the S x S Gram matrix
% itself, and for N = 2 reshape(T, S, []).
  fn = str2func(plugin);
  bits = @(x) typecast(x(:), 'uint64');
  S = rows(args{tensors(1)});
  gram = args;
  cube = args;
  for t = tensors
    gram{t} = reshape(args{t}, S, S);
    cube{t} = reshape(args{t}, S, 1, S);
  end
  assert(isequal(bits(fn(gram{:})), bits(fn(cube{:}))), ...
         '%s: the S x S Gram matrix is not read as S x 1 x S', plugin);

  % N = 2: the Gram matrix and its transpose as the two base kernels.
  two = cube;
  flat = cube;
  for t = tensors
    two{t} = cat(2, cube{t}, reshape(gram{t}', S, 1, S));
    flat{t} = reshape(two{t}, S, []);
  end
  two{weights} = [0.75; 0.5];
  flat{weights} = two{weights};
  assert(isequal(bits(fn(flat{:})), bits(fn(two{:}))), ...
         '%s: reshape(T, S, []) is not read as T', plugin);
end
