%COUPLED_SMO_ERRORS  The errors the coupled_smo plug-ins raise, by identifier.
%
%   coupled_smo_errors prints this table, as help coupled_smo_errors does.
%
%   Every input is checked before anything is allocated, so a call that
%   breaks a rule changes nothing and leaks nothing. Its error has the
%   identifier <plugin>:<reason>, for instance coupled_optimizer:tooShort,
%   and a message that names the argument by its position in the call,
%   counted from 1 as in the plug-ins' help tables, and by its name, with
%   what it needs and what it got:
%
%       coupled_optimizer: argument 8 (gradient) has 3 elements; it needs at least 20 (n_vars)
%       grouped_optimizer: argument 2 (sample_index) has 4 at element 2; it needs a whole number from 1 to B (B = 3)
%       grouped_optimizer: argument 1 (tensor) is 4x4x2; it needs 4x2x4 or 4x8 (S x N x S or S x N*S, with S = B*(C+1) = 4 and N = 2); for Gram matrices K1, ..., KN pass permute(cat(3, K1, ..., KN), [1 3 2])
%
%   Elements count from 1 as well: element 2 is sample_index(2). To act on
%   one in code:
%
%       try
%         a = coupled_optimizer(...);
%       catch err
%         if strcmp(err.identifier, 'coupled_optimizer:interrupted') ...
%       end
%
%   reason             raised when
%   -----------------  --------------------------------------------------
%   tooFewInputs       fewer arguments than the plug-in reads: 13 for
%                      coupled_gradient, 17 for coupled_optimizer, 14 for
%                      grouped_optimizer, 11 for grouped_gradient, 1 for
%                      kernel_tensor; more are ignored, except the
%                      optimizers' options
%   tooManyOutputs     more outputs asked for than the plug-in returns (2
%                      for the optimizers, 1 for the gradients); nothing
%                      runs
%   notRealDouble      an argument that is read is not a real, full double
%                      array, or a scalar that is not a real double,
%                      logical or integer number (the two bound places of
%                      the gradient plug-ins are never read: anything goes
%                      there)
%   emptyScalar        B, C, GAMMA, MAX_ITERATIONS, TOLERANCE or QUIET is
%                      empty
%   notScalar          one of those holds more than one element
%   notANumber         B, C, GAMMA, MAX_ITERATIONS or QUIET is NaN
%   notFinite          B or C is infinite
%   outOfRange         B or C truncates outside 32 bits, B below 1 or C
%                      below 0
%   zeroGamma          GAMMA is 0
%   layoutTooLarge     B*(C+1) or B*(C+1)*N exceeds 2^31 - 1, or, for
%                      coupled_optimizer, 2*B does
%   tooManyRows        SAMPLE_INDEX or BASE_WEIGHTS has more than 2^31 - 1
%                      rows
%   notColumn          a SAMPLE_INDEX or BASE_WEIGHTS that is not empty
%                      is not a single column (its rows count as n or N,
%                      so a row vector would count as 1): pass si(:) and
%                      w(:)
%   badTensorSize      a tensor is neither S x N x S nor S rows of S*N*S
%                      elements in all (S x N*S as reshape(T, S, []) gives
%                      it, or the S x S Gram matrix for N = 1),
%                      S = B*(C+1); with N = 0, a tensor that is not
%                      empty. An S x S x N tensor, cat(3, K1, ..., KN),
%                      gets the hint permute(cat(3, K1, ..., KN), [1 3 2])
%   tooShort           a vector holds fewer elements than are read: n per
%                      variable, ceil(n/2) for the tags of the coupled
%                      plug-ins
%   badSampleIndex     a SAMPLE_INDEX that is read does not truncate to 1..B
%   badBlockLabel      a BLOCK_LABEL that is read is NaN or does not
%                      truncate into 32 bits
%   badComponentIndex  the COMPONENT_INDEX of a component-level variable
%                      does not truncate to 1..C (so C = 0 allows none)
%   badGroup           a GROUP_INDEX g of coupled_optimizer is below 1
%                      or gives fix(g - 1) above 2*B-1
%   badOption          in the optimizers' trailing options (after the 17th
%                      or 14th argument, when the first is an option name
%                      such as 'CacheMB'): a name without a value, a value
%                      that is negative, NaN or not a real double scalar
%                      (for 'CacheMB' the word 'auto' too; for
%                      'PrintEvery': not a whole number from 1 up; for
%                      'Threads': not a whole number from 0 up; for
%                      'TimeLimit': negative or NaN),
%                      or a later argument that is no option name. A first
%                      extra argument that is text but no option name only
%                      warns (<plugin>:unknownOption) and is ignored
%   outOfMemory        memory for the result, INFO, the working gradient,
%                      the solver's scratch, the descriptions of the inputs
%                      or a progress line could not be allocated;
%                      everything taken is freed first (under MATLAB a
%                      failed allocation of MATLAB's own arrays ends the
%                      call with MATLAB's error instead)
%   interrupted        Ctrl-C stopped the call; it returns nothing, and the
%                      workspace stays as it was
%
%   Kernel descriptions (a struct in a tensor's place, and the input of
%   kernel_tensor; help kernel_tensor):
%
%   badDescription     not a 1x1 struct with exactly the fields points and
%                      kernels, KERNELS not an N x 2 cell (in Python not a
%                      list of tuples), or a kernel's name not text
%   notRealDouble      POINTS is not a real, full double array
%   badPoints          POINTS is not an S x d matrix with S = B*(C+1) rows,
%                      one per tensor row (kernel_tensor takes S from it)
%   noFeatures         POINTS has no columns
%   nonFinitePoint     POINTS holds NaN or Inf
%   unknownKernel      a name other than 'rbf', 'linear' and 'poly'
%   badKernelParameters  parameters that do not fit the kind: 'rbf' one
%                      finite, positive gamma; 'linear' none, []; 'poly'
%                      [a, c, degree], a and c finite, degree a whole
%                      number from 1 to 2^31 - 1
%   kernelCountMismatch  the count of base kernels differs from the rows of
%                      BASE_WEIGHTS, or from the other description's
%   tooManyInputs      kernel_tensor given more than one input
%   notBuilt           the help file ran instead of the plug-in: the
%                      compiled plug-in is not on the path, or this help
%                      file sits in an earlier folder of the path (or in
%                      the current folder) than the plug-in
%
%   Warnings (the call goes on):
%
%   unknownOption      the first input after an optimizer's last is text
%                      but no option name; it and what follows are ignored
%   infeasibleStart    a variable starts outside its bounds, or its lower
%                      bound is above its upper one (the first is named):
%                      the run leaves it there and may end at once with
%                      'no_pair'
%   gradientOutOfRange a gradient passed in is at or below -999999999999,
%                      the solver's infinity (the first is named): that
%                      variable is never chosen to increase. A problem
%                      shifted by so large a constant can stop at once
%                      with 'no_pair' where a pair could move; shift it
%                      back (only differences of gradients within a group
%                      matter)
%   simdUnavailable    the environment variable COUPLED_SMO_SIMD names a
%                      variant of the sweeps that this processor cannot
%                      run, or no variant (baseline, avx2, avx512): the
%                      call runs the widest one it can, with the same bits
%   nonFinitePair      the run ended with 'no_pair' and a gradient or a
%                      kernel entry that is not finite stood in the way
%                      (a pair with a NaN gain never moves, so a NaN
%                      weight, tensor entry or gradient can end a run at
%                      once with alpha as it was). Among the groups that
%                      hold a variable that may increase and another that
%                      may decrease, the first variable in ascending order
%                      whose gradient at the result is not finite, or
%                      whose pair with its group's candidate to increase
%                      has Q(t,t), Q(i,i) or Q(i,t) not finite where the
%                      solver weighs it, is named with the value. A
%                      'no_pair' stop at a point that meets the optimality
%                      conditions, or where no variable can move, never
%                      warns, whatever the kernel holds; the other stops
%                      are not looked at. Raised after the outputs are made
%
%   What stays allowed: TOLERANCE may be anything, NaN included (the run
%   then never stops on it); an infinite GAMMA switches the secondary term
%   off; MAX_ITERATIONS of +Inf or above 2^31 - 1 means 2^31 - 1
%   iterations, -Inf or below -2^31 none; QUIET of +-Inf counts as non-zero.
%   An empty BASE_WEIGHTS, whatever its shape, is N = 0 (every entry of Q
%   is then 0), and the tensors may then be any empty array.
%   NaN and infinite values in ALPHA, the gradient, the bounds, the tensors
%   and the weights are not errors. Tag entries that are never read are not
%   checked.
%
%   See also coupled_optimizer, grouped_optimizer, coupled_gradient,
%   grouped_gradient, kernel_tensor.

function coupled_smo_errors ()
  help (mfilename ());
end
