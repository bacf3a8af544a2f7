% The solver's per-group scratch covers only the groups its variables use: a
% call that allows 2^31 - 1 groups for two variables (N = 0, an empty tensor)
% returns at once and its peak memory barely moves.
1;

function kb = peak_resident_kb()
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmHWM:\s*(\d+)', 'tokens', 'once'){1});
end

B = 2^31 - 1;
before = peak_resident_kb();
[a, info] = grouped_optimizer([], [1; 1], [0; 0], [1; 1], [0; 0], [1; -1], [-1; -1], [1; 1], ...
                              zeros(0, 1), B, 0, 1, 0, 1);
grown_kb = peak_resident_kb() - before;
assert(grown_kb < 64 * 1024, sprintf('peak memory grew by %d kB', grown_kb));
assert(info.iterations, 1);
assert(a, [1; -1]);

% The same for the coupled plug-in, whose groups number 2*B: B as large as
% the layout allows for N = 0 and C = 0.
before = peak_resident_kb();
[a, info] = coupled_optimizer([], [], [1; 1], [1; 1], [0; 0], [1; 1], [0; 0], [1; -1], ...
                              [-1; -1], [1; 1], zeros(0, 1), 2^30 - 1, 0, 1, 1, 0, 1);
grown_kb = peak_resident_kb() - before;
assert(grown_kb < 64 * 1024, sprintf('peak memory grew by %d kB', grown_kb));
assert(info.iterations, 1);
