%KERNEL_TENSOR  The S x N x S kernel tensor of a kernel description.
%
%   T = kernel_tensor(K)
%
%   K describes a kernel by its points and base kernels:
%
%       K = struct('points', X, 'kernels', {{'rbf', 0.5; 'rbf', 2; 'linear', []}});
%
%   (the double braces: struct spreads a cell over a struct array, so the
%   N x 2 cell goes inside another). T is the tensor that K stands for in
%   the plug-ins, in the place of any of their tensors (coupled_optimizer's
%   and coupled_gradient's PRIMARY_TENSOR and SECONDARY_TENSOR independently,
%   grouped_optimizer's and grouped_gradient's TENSOR): a call with K gives
%   the bits of the call with T, without T ever being made. N is then the
%   count of K's base kernels, which the call's BASE_WEIGHTS must hold
%   (kernelCountMismatch), and T's S*N*S doubles are never held where K
%   holds only its points.
%
%   Inputs, by position:
%
%     1  K   1x1 struct  the description, with exactly the fields
%                        points   S x d real double, finite, d >= 1: row r
%                                 is the point of tensor row r (component m
%                                 of sample p at row C*(p-1)+m, sample p at
%                                 row B*C+p, so S = B*(C+1))
%                        kernels  N x 2 cell, row k base kernel k: its name
%                                 and its parameters, one double array
%
%   The base kernels, of points x and y (rows of X):
%
%     'rbf', gamma            exp(-gamma*||x - y||^2), gamma finite, > 0
%     'linear', []            x*y'
%     'poly', [a, c, degree]  (a*x*y' + c)^degree, a and c finite, degree a
%                             whole number from 1 to 2^31 - 1
%
%   Output: T, a new S x N x S double array; T(r,k,c) is base kernel k of
%   points r and c. Every sum runs over the features in ascending order
%   from +0.0, adding each rounded product, or square (x_f - y_f)*(x_f - y_f),
%   in turn; nothing is fused. 'rbf' is exp((-gamma)*s) by the plug-ins' own
%   exponential, whose bits are the same on every platform; it errs by less
%   than 1 ulp (at most 0.85 ulp over the rbf range, measured against a
%   correctly rounded reference), so it differs from Octave's own
%   exp(-gamma*sum((x-y).^2)) by the exponentials' roundings only. 'poly'
%   raises b = (a*s) + c by binary powering from the lowest bit: b^2 = b*b,
%   b^3 = b*(b*b), b^4 = (b*b)*(b*b), b^5 = b*((b*b)*(b*b)),
%   b^6 = (b*b)*((b*b)*(b*b)), b^7 = (b*(b*b))*((b*b)*(b*b)). Every element
%   is symmetric in its two points to the bit. Nothing is printed.
%
%   Errors: a bad description raises kernel_tensor:<reason> before any work
%   (badDescription, notRealDouble, badPoints, noFeatures, nonFinitePoint,
%   unknownKernel, badKernelParameters), a tensor too large to allocate
%   kernel_tensor:outOfMemory, and Ctrl-C stops the build between two
%   columns of the tensor with kernel_tensor:interrupted;
%   help coupled_smo_errors lists every reason.
%   The messages number arguments from 1: "argument 1 (K): points(2,1) is
%   NaN; it needs finite coordinates".
%
%   Example (three points in the plane, N = 2):
%
%       X = [0 1; 1 1; 2 0];
%       T = kernel_tensor(struct('points', X, 'kernels', {{'linear', []; 'poly', [1 1 2]}}));
%       squeeze(T(:,1,:))      % X*X' = [1 1 0; 1 2 2; 0 2 4]
%       T(2,2,3)               % (1*2 + 1)^2 = 9
%
%   See also coupled_optimizer, grouped_optimizer, coupled_gradient,
%   grouped_gradient, coupled_smo_errors.

function varargout = kernel_tensor (varargin) %#ok<STOUT,INUSD>
  error ('kernel_tensor:notBuilt', ...
         ['kernel_tensor: the compiled builder is not on the path. ' ...
          'Build it with build_mex (or make build) and add its folder ' ...
          'to the path.']);
end

%!test
%! ## The example above.
%! X = [0 1; 1 1; 2 0];
%! T = kernel_tensor (struct ('points', X, 'kernels', {{'linear', []; 'poly', [1 1 2]}}));
%! assert (size (T), [3 2 3]);
%! assert (squeeze (T(:,1,:)), X * X');
%! assert (T(2,2,3), 9);

%!error id=kernel_tensor:tooFewInputs kernel_tensor ()
%!error id=kernel_tensor:badDescription kernel_tensor (eye (2))
