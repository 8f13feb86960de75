#!/usr/bin/env python3
"""README's table of options and the manual page's list of options name exactly the options of the
program's table (as generate_completions reads it): an option added to the table and missing from either,
or one left in them after it went, fails here.

  option_docs.py --generator PATH --readme README.md --manpage doc/log2scenario.1.in
"""

import argparse
import re
import subprocess
import sys


def table_names(generator):
    names = set()
    for line in subprocess.run([generator, "names"], capture_output=True, text=True, check=True).stdout.splitlines():
        names.update(name.lstrip("-") for name in line.split("\t")[0].split())
    return names


def readme_names(path):
    """The options in the first column of the table under "### The command line"."""
    text = open(path, encoding="utf-8").read()
    section = text.split("### The command line", 1)[1].split("\n### ", 1)[0]
    names = set()
    for row in section.splitlines():
        if row.startswith("| `"):
            names.update(re.findall(r"`--?([a-z][a-z-]*)", row.split("|")[1]))
    return names


def manpage_names(path):
    """The options of the items (.TP) of the section OPTIONS."""
    lines = open(path, encoding="utf-8").read().split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0].splitlines()
    names = set()
    for before, item in zip(lines, lines[1:]):
        if before == ".TP":
            names.update(n.replace("\\-", "-") for n in re.findall(r"\\-(?:\\-)?([a-z](?:[a-z]|\\-)*)", item))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--manpage", required=True)
    opts = parser.parse_args()
    table = table_names(opts.generator)
    problems = []
    for where, names in (("README.md", readme_names(opts.readme)), ("the manual page", manpage_names(opts.manpage))):
        for name in sorted(table - names):
            problems.append(f"{where} does not list the option {name}")
        for name in sorted(names - table):
            problems.append(f"{where} lists {name}, which is no option of the table")
    for problem in problems:
        print(problem)
    print("ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
