"""Runs the steps of a benchmark command and writes what they print, with
the machine line, into one figures file under docs/figures/.

    record.py --out docs/figures/bench.md --command "make bench" --build-dir build \
        [--blas-python PY --blas-threads "1 15"] \
        --step "baseline build" "build/bench/bench_smo ..." \
        --markdown-step "real problems" "python3 real_bench.py ..." build/bench/real/real_bench.md

A step's output is shown as it comes and kept. In a text step a line that
starts with "## " opens a section of that step (the benchmark programs print
one above each of their tables); the text between such lines is kept as
printed, in a fenced block. A markdown step's file is taken as it stands, its
"## " headings one level down. The file is written only when every step
succeeded, so a failed or interrupted run leaves the figures as they were;
what the steps printed is then in the build folder's figures-log.

docs/figures/<name>.md starts with a comment holding the machine's fields
(tools/docs_figures.py reads it for the captions of what it includes) and
the machine line itself.
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine  # noqa: E402


def run_step(command, log):
    """Runs command in the shell, its stdout and stderr merged, echoed and
    returned; raises SystemExit with the command's status on failure."""
    print("+ " + command, flush=True)
    proc = subprocess.Popen(command, shell=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, bufsize=1)
    lines = []
    for line in proc.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        log.write(line)
        lines.append(line.rstrip("\n"))
    status = proc.wait()
    if status != 0:
        raise SystemExit("record.py: step failed with status %d: %s" % (status, command))
    return lines


def fenced(lines):
    while lines and not lines[0].strip():
        lines = lines[1:]
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    return ["```text"] + lines + ["```"] if lines else []


def text_section(title, lines):
    out = ["", "## " + title, ""]
    chunk = []
    for line in lines:
        if line.startswith("## "):
            out += fenced(chunk)
            out += ["", "### " + line[3:].strip(), ""]
            chunk = []
        else:
            chunk.append(line)
    out += fenced(chunk)
    return out


def markdown_section(title, path):
    with open(path) as f:
        body = f.read().splitlines()
    return ["", "## " + title, ""] + [("#" + line) if line.startswith("## ") else line
                                      for line in body]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--command", required=True, help="the command a reader runs")
    parser.add_argument("--build-dir")
    parser.add_argument("--blas-python", help="the interpreter that runs cvxopt")
    parser.add_argument("--blas-threads", default="1")
    parser.add_argument("--about", default="", help="a paragraph on what the figures are")
    # Both kinds of step go into one list, in the order given.
    parser.add_argument("--step", nargs=2, action="append", dest="steps", default=[],
                        metavar=("TITLE", "CMD"))
    parser.add_argument("--markdown-step", nargs=3, action="append", dest="steps",
                        metavar=("TITLE", "CMD", "FILE"))
    args = parser.parse_args()

    blas = None
    if args.blas_python:
        blas = "; ".join("for cvxopt on %s thread%s: %s" % (
            t, "" if t == "1" else "s", machine.cvxopt_blas(args.blas_python, t,
                                                            machine.openblas_dir()))
            for t in args.blas_threads.split())
        blas += " (%s unset for those runs)" % " and ".join(machine.OPENBLAS_OVERRIDES)
    mach = machine.Machine(args.build_dir, blas)

    log_dir = args.build_dir or "."
    os.makedirs(log_dir, exist_ok=True)
    body = []
    with open(os.path.join(log_dir, "figures-log.txt"), "w") as log:
        for step in args.steps:
            title, command, md = (list(step) + [None])[:3]
            lines = run_step(command, log)
            body += markdown_section(title, md) if md else text_section(title, lines)
    mach.finish()

    head = ["<!-- machine: %s -->" % mach.to_json(),
            "# Figures of `%s`" % args.command, "",
            "Written by `%s` (bench/report/record.py); do not edit by hand." % args.command, "",
            mach.line()]
    if args.about:
        head += ["", args.about]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write("\n".join(head + body) + "\n")
    print("Figures written to %s" % args.out)


if __name__ == "__main__":
    main()
