#!/usr/bin/env python3
"""Copies the figures that the documents show from the files the benchmarks
wrote (docs/figures/*.md, bench/report/record.py), and checks that nothing
else in them is a measured figure typed by hand.

A document takes a table from a figures file with a block

    <!-- figures: bench-real.md / Real problems against cvxopt and Octave's qp / In short -->
    <!-- end figures -->

naming the file and the section by its headings (the file's "## " heading,
then, if the table is in one of its "### " sections, that one's). `--write`
fills every block with the section as the file has it and a caption naming
the command, the file and its machine; `--check` (run by `make test`) fails
when a block differs from that, when a figures file lacks its machine line,
or when README.md or docs/performance.md carries, outside the blocks, a
speed figure of its own (a ratio such as "3.4×" or "2 times faster", or a
time in µs, ms or s).

    tools/docs_figures.py --write | --check
"""
from __future__ import annotations

import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIGURES = os.path.join(ROOT, "docs", "figures")
DOCUMENTS = ("README.md", os.path.join("docs", "performance.md"))

BLOCK = re.compile(r"<!-- figures: (?P<ref>.+?) -->\n(?P<body>.*?)<!-- end figures -->", re.S)
MACHINE_COMMENT = re.compile(r"^<!-- machine: (?P<json>\{.*\}) -->$", re.M)
MACHINE_LINE = re.compile(r"^\*\*Machine:\*\* processor .+; cores .+; memory .+; compiler .+; "
                          r"BLAS .+; commit .+; date .+; load .+\.$", re.M)
COMMAND = re.compile(r"^# Figures of `(?P<command>[^`]+)`$", re.M)

# A speed figure: a ratio or a time. Sizes, counts and limits (a budget in
# MiB, 4000 variables, 2^31 - 1) are no measurements and pass.
NUMBER = r"\d+(?:[.,]\d+)?"
TYPED_FIGURE = re.compile(
    r"(?<![\w.])" + NUMBER +
    r"(?:\s*[×x](?=\s*(?:$|[,.;:)]|faster|slower|than|as |the |on |with |uncached|cached|one))"
    r"|\s+times\s+(?:faster|slower|as\s+(?:fast|long))"
    r"|\s*(?:µs|us|ms)\b|\s+s\b)")


class FiguresError(Exception):
    pass


def read_figures(name):
    path = os.path.join(FIGURES, name)
    if not os.path.exists(path):
        raise FiguresError("no figures file docs/figures/%s" % name)
    with open(path) as f:
        text = f.read()
    comment, command = MACHINE_COMMENT.search(text), COMMAND.search(text)
    if not comment or not MACHINE_LINE.search(text) or not command:
        raise FiguresError("docs/figures/%s has no machine line (write it with its command)"
                           % name)
    return text, json.loads(comment.group("json")), command.group("command")


def section(text, headings, ref):
    """The lines under the given "## " (and "### ") headings, up to the next
    heading of the same level or above."""
    lines = text.splitlines()
    start, level = 0, 1
    for heading in headings:
        level += 1
        marker = "#" * level + " " + heading
        for k in range(start, len(lines)):
            if lines[k].strip() == marker:
                start = k + 1
                break
            if level > 2 and re.match(r"#{1,%d} " % (level - 1), lines[k]):
                raise FiguresError("no section '%s'" % ref)
        else:
            raise FiguresError("no section '%s'" % ref)
    end = len(lines)
    for k in range(start, len(lines)):
        if re.match(r"#{1,%d} " % level, lines[k]):
            end = k
            break
    body = lines[start:end]
    while body and not body[0].strip():
        body = body[1:]
    while body and not body[-1].strip():
        body = body[:-1]
    if not body:
        raise FiguresError("section '%s' is empty" % ref)
    return body


def caption(document, name, fields, command):
    link = os.path.relpath(os.path.join(FIGURES, name), os.path.dirname(os.path.join(ROOT,
                                                                                      document)))
    name_of_cpu = fields["processor"].split(" (")[0].split(";")[0]
    return ("<sub>Written by `%s` into [%s](%s): %s, commit %s, %s, %s cores, load %s.</sub>"
            % (command, "docs/figures/" + name, link, fields["date"],
               fields["commit"], name_of_cpu, fields["cores"].split()[0], fields["load"]))


def filled(document, ref):
    parts = [p.strip() for p in ref.split(" / ")]
    name, headings = parts[0], parts[1:]
    text, fields, command = read_figures(name)
    body = section(text, headings, ref)
    return "\n".join(body + ["", caption(document, name, fields, command)]) + "\n"


def process(write):
    problems = []
    for name in sorted(os.listdir(FIGURES)) if os.path.isdir(FIGURES) else []:
        if name.endswith(".md"):
            try:
                read_figures(name)
            except FiguresError as e:
                problems.append(str(e))
    for document in DOCUMENTS:
        path = os.path.join(ROOT, document)
        with open(path) as f:
            text = f.read()

        def replace(match):
            try:
                want = filled(document, match.group("ref"))
            except FiguresError as e:
                problems.append("%s: %s" % (document, e))
                return match.group(0)
            if match.group("body") != want and not write:
                problems.append("%s: the figures of '%s' differ from docs/figures "
                                "(make figures)" % (document, match.group("ref")))
            return "<!-- figures: %s -->\n%s<!-- end figures -->" % (match.group("ref"), want)

        new = BLOCK.sub(replace, text)
        outside = BLOCK.sub("", new)
        in_code = False
        for number, line in enumerate(outside.splitlines(), 1):
            if line.startswith("```"):
                in_code = not in_code
            found = TYPED_FIGURE.search(line)
            if found and not in_code:
                problems.append("%s: a speed figure typed by hand, '%s', in: %s"
                                % (document, found.group(0), line.strip()))
        if write and new != text:
            with open(path, "w") as f:
                f.write(new)
    return problems


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("--write", "--check"):
        raise SystemExit(__doc__)
    problems = process(sys.argv[1] == "--write")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
