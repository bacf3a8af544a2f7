function assert_same_bits(got, expected, what)
  % Raises an error naming WHAT unless GOT is a double array of EXPECTED's
  % size with exactly its bits (so NaN payloads and the sign of zero count).
  same = isequal(size(got), size(expected)) && isa(got, "double") && ...
         isequal(typecast(got(:), "uint64"), typecast(expected(:), "uint64"));
  if !same
    error("%s: got [%s], expected [%s]", what, ...
          strjoin(cellstr(num2hex(got(:))), " "), strjoin(cellstr(num2hex(expected(:))), " "));
  end
end
