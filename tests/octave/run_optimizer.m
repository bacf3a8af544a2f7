function [a, text] = run_optimizer(P, varargin)
  % Calls the plug-in of P.kind on P's inputs (then any extra inputs) and
  % returns its result and everything it printed.
  name = [P.kind '_optimizer'];
  args = [optimizer_args(P), varargin];
  text = evalc('a = feval(name, args{:});');
end
