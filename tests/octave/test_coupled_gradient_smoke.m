1;
g = coupled_gradient(ones(2,1,2), ones(2,1,2), [1;1], [1;1], [1;1], [1;1], [5;5], [], [], 1, 1, 1, 1);
assert(isequal(size(g), [2 1]));
