function ext = mexext()
  % MATLAB's extension of a plug-in on 64-bit Linux, which the stand-in mex
  % in this folder writes and build_mex names when it reports its build.
  ext = 'mexa64';
end
