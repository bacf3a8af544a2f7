#!/usr/bin/env bash
# Runs octave-cli without user start-up files. Octave 7.3 ends every run,
# clean or not, with "error: ignoring const execution_exception& while
# preparing to exit" on stderr; that one line is dropped so it does not read
# as a failure. The exit status is octave-cli's own.
octave-cli --norc --no-window-system --quiet "$@" \
  2> >(grep -v --line-buffered 'ignoring const execution_exception& while preparing to exit' >&2)
status=$?
wait
exit $status
