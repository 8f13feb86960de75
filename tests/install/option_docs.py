#!/usr/bin/env python3
"""README's table of options and the manual page's list of options hold the program's table (as
generate_completions reads it) member by member: each option has one row of README and one item of the
manual page, which name all its names and no other, its value's name when it takes a value (none when
it does not), and begin their description with its help text (the one line the completions show; the
documents may say more after it). An option added to the table and missing from either, one left in
them after it went, a second name, a value or a help text changed in one place only, fails here.

  option_docs.py --generator PATH --readme README.md --manpage doc/log2scenario.1.in
"""

import argparse
import re
import subprocess
import sys


def table_options(generator):
    """Each option of the table: its names, its value's name ("" for none) and its help text."""
    options = []
    for line in subprocess.run([generator, "names"], capture_output=True, text=True, check=True).stdout.splitlines():
        names, value, help_text = line.split("\t")
        options.append((frozenset(name.lstrip("-") for name in names.split()), value, help_text))
    return options


def described(names, value, text):
    """An item of a document as the table's: its names, its value's name, its description in plain words."""
    text = re.sub(r"\s+", " ", text).strip()
    return frozenset(names), value, text[:1].lower() + text[1:]


def readme_items(path):
    """The rows of the table under "### The command line"."""
    text = open(path, encoding="utf-8").read()
    section = text.split("### The command line", 1)[1].split("\n### ", 1)[0]
    items = []
    for row in section.splitlines():
        if not row.startswith("| `"):
            continue
        cells = row.split("|")
        if not re.search(r"`--?[a-z]", cells[1]):
            continue  # a row of another table
        names = re.findall(r"`--?([a-z][a-z-]*)(?: [A-Z]+)?`", cells[1])
        values = set(re.findall(r"`--?[a-z][a-z-]* ([A-Z]+)`", cells[1]))
        description = re.sub(r"\[([^]]*)\]\([^)]*\)", r"\1", "|".join(cells[2:-1])).replace("`", "")
        items.append(described(names, "/".join(sorted(values)), description))
    return items


FONT_MACRO = re.compile(r"\.(?:B|I|BI|BR|IR|RI|RB|IB)(?: (.*))?$")


def roff_text(line):
    """A line of the manual page as its words: a font macro's arguments run together, escapes read."""
    macro = FONT_MACRO.match(line)
    if macro:
        line = "".join(quoted or word for quoted, word in re.findall(r'"([^"]*)"|(\S+)', macro.group(1) or ""))
    line = re.sub(r"\\f[RBIP]", "", line)
    return line.replace("\\-", "-").replace("\\(dq", '"')


def manpage_items(path):
    """The items (.TP) of the section OPTIONS: the tag line, then the description up to the next item."""
    lines = open(path, encoding="utf-8").read().split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0].split("\n.TP\n")[1:]
    items = []
    for item in lines:
        tag, *body = item.splitlines()
        names = [n.replace("\\-", "-") for n in re.findall(r"\\-(?:\\-)?([a-z](?:[a-z]|\\-)*)", tag)]
        values = set(re.findall(r"\b([A-Z]+)\b", re.sub(r"\\f[RBIP]", " ", tag.partition(" ")[2])))
        description = " ".join(roff_text(line) for line in body)
        items.append(described(names, "/".join(sorted(values)), description))
    return items


def problems_of(where, items, table):
    problems = []
    for names, value, help_text in table:
        found = [item for item in items if item[0] & names]
        shown = "/".join(sorted(names))
        if not found:
            problems.append(f"{where} does not list the option {shown}")
            continue
        if len(found) > 1:
            problems.append(f"{where} lists the option {shown} {len(found)} times")
        item_names, item_value, description = found[0]
        if item_names != names:
            problems.append(f"{where} names the option {shown} as {'/'.join(sorted(item_names))}")
        if item_value != value:
            problems.append(f"{where} gives the option {shown} the value {item_value or 'none'}, "
                            f"the table {value or 'none'}")
        if not description.startswith(help_text):
            problems.append(f"{where}'s description of {shown} does not begin with its help text\n"
                            f"  help text:   {help_text}\n  description: {description}")
    for names, _, _ in items:
        if not any(names & option[0] for option in table):
            problems.append(f"{where} lists {'/'.join(sorted(names))}, which is no option of the table")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--manpage", required=True)
    opts = parser.parse_args()
    table = table_options(opts.generator)
    problems = problems_of("README.md", readme_items(opts.readme), table)
    problems += problems_of("the manual page", manpage_items(opts.manpage), table)
    for problem in problems:
        print(problem)
    print("ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
