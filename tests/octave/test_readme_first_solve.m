% The README's first solve, its Octave half run exactly as written: it must
% print the line the README says both halves print.
root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
text = fileread(fullfile(root, 'README.md'));
code = regexp(text, '<!-- first solve: octave -->\s*```matlab\n(.*?)```', 'tokens', 'once');
assert(~isempty(code), 'README.md has no Octave first solve');
said = regexp(text, 'Both print `([^`]+)`', 'tokens', 'once');
assert(~isempty(said), 'README.md does not say what the first solve prints');
printed = strtrim(evalc(code{1}));
assert(strcmp(printed, said{1}), 'the first solve printed\n  %s\nthe README says\n  %s', ...
       printed, said{1});
