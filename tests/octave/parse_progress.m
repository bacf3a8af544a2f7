function steps = parse_progress(text, P)
  % Checks that text is a sequence of progress lines in the exact format
  % "smo_iter %d: %d %d delta_obj %.20f max_top %f\n", numbered 0, 1, ...,
  % each moving two different variables of one group of P by an improving
  % step. Returns one row [i j delta_obj max_top] per line.
  steps = zeros(0, 4);
  if isempty(text)
    return;
  end
  assert(text(end) == "\n", 'the printed text does not end with a newline');
  lines = strsplit(text(1:end-1), "\n");
  pattern = '^smo_iter (\d+): (\d+) (\d+) delta_obj (-?\d+\.\d{20}) max_top (\d+\.\d{6})$';
  steps = zeros(numel(lines), 4);
  for k = 1:numel(lines)
    tok = regexp(lines{k}, pattern, 'tokens', 'once');
    assert(~isempty(tok), 'malformed progress line: "%s"', lines{k});
    values = str2double(tok);
    assert(values(1) == k - 1, 'line %d is numbered %d', k, values(1));
    i = values(2) + 1;
    j = values(3) + 1;
    assert(i ~= j && i <= numel(P.group) && j <= numel(P.group));
    assert(P.group(i) == P.group(j), 'line %d pairs two groups', k);
    assert(values(4) <= 0, 'line %d reports a worsening step', k);
    steps(k, :) = values(2:5);
  end
end
