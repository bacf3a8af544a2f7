#!/usr/bin/env python3
"""Ctrl-C during a long plug-in call in a real interactive octave-cli.

Starts octave-cli on a pseudo-terminal, defines a variable, starts a call of
PLUGIN that runs for minutes (long_call_args.m; with --threads, an optimizer
call that shares its work among that many threads), sends SIGINT while it runs,
and checks that the call ends with the error PLUGIN:interrupted, that Octave
then answers a command that loops (so a second, stray interrupt would stop
it), and that the variable defined before the call is still there.

No timing is asserted beyond "answered within ANSWER_SECONDS".

Exit status: 0 when all of that holds, 1 when it does not.
"""
import argparse
import os
import pty
import re
import select
import signal
import sys
import time

ANSWER_SECONDS = 20   # generous: the machine may be loaded
START_SECONDS = 120   # octave-cli start-up and building the problem
RUNNING_SECONDS = 1   # how long the call runs before the interrupt


class Terminal:
    """octave-cli on a pseudo-terminal, with everything it wrote so far."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp(argv[0], argv)
        self.text = ""
        self.seen = 0  # what earlier waits have consumed
        self.stuck = False  # in a call that ignores SIGINT: no use asking it to exit

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def wait_for(self, pattern, seconds):
        """The first match of pattern after what was consumed, or None."""
        deadline = time.monotonic() + seconds
        regex = re.compile(pattern)
        while True:
            match = regex.search(self.text, self.seen)
            if match:
                self.seen = match.end()
                return match
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:  # the other side closed
                    chunk = b""
                if not chunk:
                    time.sleep(0.1)
                    continue
                self.text += chunk.decode(errors="replace")

    def close(self):
        try:
            self.send("exit")
            deadline = time.monotonic() + (0 if self.stuck else 10)
            while time.monotonic() < deadline:
                pid, _ = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    return
                time.sleep(0.2)
            os.kill(self.pid, signal.SIGKILL)  # stuck in a loop: SIGTERM would not do
            os.waitpid(self.pid, 0)
        except (OSError, ChildProcessError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--octave", required=True)
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--helper-dir", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--threads", type=int, help="call the optimizer with 'Threads', THREADS")
    options = parser.parse_args()
    plugin = options.plugin
    trailing = "" if options.threads is None else ", 'Threads', %d" % options.threads

    octave = Terminal([options.octave, "--norc", "--no-window-system", "--quiet"])
    try:
        def fail(what):
            tail = octave.text[-3000:]
            print(f"{plugin}: {what}\n--- the terminal's last output ---\n{tail}")
            return 1

        # The markers are printed from numbers, so the terminal's echo of a
        # command never matches them.
        octave.send("more off; addpath('%s'); addpath('%s');"
                    % (options.plugin_dir, options.helper_dir))
        octave.send("keep = 41; args = long_call_args('%s'); printf('READY %%d\\n', 6*7);"
                    % plugin)
        if not octave.wait_for(r"READY 42", START_SECONDS):
            return fail("Octave did not get ready")

        octave.send("printf('START %%d\\n', 6*7); fflush(stdout); "
                    "try, r = %s(args{:}%s); printf('FINISHED %%d\\n', 6*7); "
                    "catch err, printf('CAUGHT [%%s]\\n', err.identifier); end"
                    % (plugin, trailing))
        if not octave.wait_for(r"START 42", ANSWER_SECONDS):
            return fail("the call did not start")
        time.sleep(RUNNING_SECONDS)
        os.kill(octave.pid, signal.SIGINT)

        ended = octave.wait_for(r"FINISHED 42|CAUGHT \[([^\]]*)\]", ANSWER_SECONDS)
        octave.stuck = ended is None
        if ended is None or ended.group(0).startswith("FINISHED"):
            what = ("the call went on for %d s after SIGINT" % ANSWER_SECONDS if ended is None
                    else "the call finished before the interrupt reached it: make it longer")
            return fail(what)
        if ended.group(1) != plugin + ":interrupted":
            return fail("the call raised [%s], not [%s:interrupted]" % (ended.group(1), plugin))

        # A loop checks for interrupts at every step: a stray one would stop it.
        octave.send("s = 0; for k = 1:200000, s = s + k; end; "
                    "printf('ANSWER %d %d %d\\n', keep, s, numel(args));")
        answer = octave.wait_for(r"ANSWER (\d+) (\d+) (\d+)", ANSWER_SECONDS)
        if answer is None:
            return fail("Octave did not answer the next command")
        expected = ("41", "20000100000")
        if answer.groups()[:2] != expected:
            return fail("the next command answered %s, expected %s" % (answer.groups(), expected))
        if int(answer.group(3)) == 0:
            return fail("the arguments defined before the call are gone")
        print(f"{plugin}: interrupted, and Octave answered the next command with its variables")
        return 0
    finally:
        octave.close()


if __name__ == "__main__":
    sys.exit(main())
