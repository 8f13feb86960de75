#!/usr/bin/env python3
"""Runs the Windows program as its users type its command lines: every form a Windows path takes, with
-o and with -f (\\\\.\\, \\\\?\\, //./, a drive alone, a path from a drive's root, ..\\x, runs/a), each
converting to the files of a plain run and printing the outputs' names joined with the separator the
folder's name uses last; the backslash before a closing quote that makes the quote part of the value,
told on the console and in --json's failure, and never opened as a name; a configuration over the
program's limit, told in its own words.
Exit status 0 when all holds, 1 with a report when not."""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import report  # noqa: E402

PATIENCE = 120  # seconds for Wine to start a process; not a measure of the program
NAMES = re.compile(r"(CALDERONIX_Scenario_|result_)\d{14}\.(csv|txt)")


class Runs:
    def __init__(self, opts):
        self.emulator = shlex.split(opts.emulator)
        self.program = os.path.abspath(opts.program)
        self.probe = os.path.abspath(opts.probe)
        self.examples = opts.examples
        self.root = tempfile.mkdtemp(prefix="l2s-typed-")
        self.problems = []

    def run(self, args, cwd, console=False):
        env = dict(os.environ)
        env.pop("LOG2SCENARIO_CONSOLE", None)
        if console:
            env["LOG2SCENARIO_CONSOLE"] = "on"
        return subprocess.run(self.emulator + [self.program] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=PATIENCE)

    def fresh(self, name):
        work = os.path.join(self.root, name)
        for folder in ("", "logs", "out", "sub", os.path.join("runs", "a")):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        for file in ("traffic.log", "config.tml"):
            shutil.copyfile(os.path.join(self.examples, file), os.path.join(work, file))
        shutil.copyfile(os.path.join(self.examples, "traffic.log"), os.path.join(work, "logs", "traffic.log"))
        return work

    def dos_folder(self, work):
        """The folder as the program sees it (under Wine a DOS path such as Z:\\tmp\\l2s-typed-1)."""
        done = subprocess.run(self.emulator + [self.probe, "cwd"], cwd=work, capture_output=True, timeout=PATIENCE)
        return done.stdout.decode()

    def fail(self, name, what):
        self.problems.append(f"{name}: {what}")

    def outputs_of(self, folder):
        return {NAMES.sub(r"\1T.\2", name): open(os.path.join(folder, name), "rb").read()
                for name in sorted(os.listdir(folder)) if NAMES.fullmatch(name)}

    def path_forms(self):
        work = self.fresh("reference")
        plain = self.run(["-f", "traffic.log"], work)
        expected = self.outputs_of(work)
        if plain.returncode != 0 or len(expected) != 2:
            self.fail("a plain run", f"status {plain.returncode}: {plain.stdout!r}")
            return
        drive = self.dos_folder(work)[:2]
        # name, the arguments (CWD: the DOS folder), the folder the run starts in, the folder the outputs
        # are in, the prefix their printed names have
        cases = [
            ("-o \\\\.\\", ["-f", "traffic.log", "-o", "\\\\.\\CWD\\out"], "", "out", "\\\\.\\CWD\\out\\"),
            ("-o \\\\?\\", ["-f", "traffic.log", "-o", "\\\\?\\CWD\\out"], "", "out", "\\\\?\\CWD\\out\\"),
            ("-o //./", ["-f", "traffic.log", "-o", "//./SLASHED/out"], "", "out", "//./SLASHED/out/"),
            ("-o of a drive alone", ["-f", "traffic.log", "-o", drive], "", "", drive),
            ("-o from the drive's root", ["-f", "traffic.log", "-o", "CWD\\out"], "", "out", "CWD\\out\\"),
            ("-o ..\\x", ["-f", "..\\traffic.log", "-c", "..\\config.tml", "-o", "..\\out"], "sub", "out",
             "..\\out\\"),
            ("-o runs/a", ["-f", "traffic.log", "-o", "runs/a"], "", "runs/a", "runs/a/"),
            ("-o runs\\a/ (ends with its separator)", ["-f", "traffic.log", "-o", "runs\\a/"], "", "runs/a",
             "runs\\a/"),
            ("-f \\\\.\\", ["-f", "\\\\.\\CWD\\logs\\traffic.log"], "", "", ""),
            ("-f \\\\?\\", ["-f", "\\\\?\\CWD\\logs\\traffic.log"], "", "", ""),
            ("-f //./", ["-f", "//./SLASHED/logs/traffic.log"], "", "", ""),
            ("-f of a drive alone", ["-f", drive + "traffic.log"], "", "", ""),
            ("-f from the drive's root", ["-f", "CWD\\logs\\traffic.log"], "", "", ""),
            ("-f ..\\x", ["-f", "..\\logs\\traffic.log", "-c", "..\\config.tml", "-o", ".."], "sub", "", "..\\"),
            ("-f runs/a", ["-f", "logs/traffic.log"], "", "", ""),
        ]
        for number, (name, args, start, folder, prefix) in enumerate(cases):
            work = self.fresh(f"form-{number}")
            cwd = self.dos_folder(work)
            def placed(text):
                return text.replace("SLASHED", cwd.replace("\\", "/")).replace("CWD", cwd)
            typed = [placed(a) for a in args]
            prefix = placed(prefix)
            done = self.run(typed, os.path.join(work, start))
            made = self.outputs_of(os.path.join(work, folder))
            names = re.sub(rb"\d{14}", b"T", done.stdout).decode(errors="replace")
            want = (f"Exported the following files.\n\n- {prefix}CALDERONIX_Scenario_T.csv\n"
                    f"- {prefix}result_T.txt\n")
            if done.returncode != 0 or names != want:
                self.fail(name, f"{typed}: status {done.returncode}, printed {names!r}, not {want!r}")
            elif made != expected:
                self.fail(name, f"the outputs differ from a plain run's: {sorted(made)}")

    def quote_trap(self):
        work = self.fresh("quote-trap")
        note = ("'runs\\a\" -f traffic.log -c config.tml' holds a double quote: a backslash before a closing "
                "quote makes the quote part of the value; write \"runs\\a\" or \"runs\\a\\\\\"")
        # What cmd gives the program for: log2scenario.exe -o "runs\a\" -f traffic.log -c config.tml
        swallowed = ["-o", "runs\\a\" -f traffic.log -c config.tml"]
        piped = self.run(swallowed, work)
        if (piped.returncode, piped.stdout, piped.stderr) != (1, b"Log file not specified.\n", b""):
            self.fail("the quote trap through pipes", f"status {piped.returncode}: {piped.stdout!r} {piped.stderr!r}")
        shown = self.run(swallowed, work, console=True)
        lines = shown.stderr.decode(errors="replace").splitlines()
        if shown.stdout != b"Log file not specified.\n" or not lines or lines[0] != note:
            self.fail("the quote trap on the console", f"{shown.stdout!r}, told {lines[:1]!r}, not {note!r}")
        answer = self.run(["--json"] + swallowed, work)
        try:
            told = json.loads(answer.stdout).get("quote_trap")
        except ValueError:
            told = None
        if answer.returncode != 1 or told != note:
            self.fail("the quote trap with --json", f"status {answer.returncode}: {answer.stdout!r}")
        # A name with a quote is never looked up: the folder's text is the invalid name's, found unopened.
        for option, shown_as in (("-o", "open runs\\a\": "), ("-f", "open runs\\a\": "), ("-c", "open runs\\a\": ")):
            args = ["-f", "traffic.log", "-c", "config.tml", option, "runs\\a\""]
            done = self.run(args, work, console=True)
            out = done.stdout.decode(errors="replace")
            if done.returncode != 1 or not (out.startswith(shown_as) or out.startswith("read runs\\a\": ")) \
                    or "runs\\a\\\\" not in done.stderr.decode(errors="replace"):
                self.fail(f"a quote in {option}'s value", f"status {done.returncode}: {out!r} {done.stderr!r}")
        plain = self.run(["-f", "traffic.log"], work, console=True)
        if b"double quote" in plain.stderr:
            self.fail("a command line without a quote", f"is told of one: {plain.stderr!r}")

    def configuration_limit(self):
        work = self.fresh("limit")
        with open(os.path.join(work, "big.tml"), "wb") as big:
            big.write(b"#" * ((16 << 20) + 1))
        done = self.run(["-f", "traffic.log", "-c", "big.tml"], work)
        if (done.returncode, done.stdout) != (1, b"read big.tml: larger than 16 MiB; is it the log?\n"):
            self.fail("a configuration over the limit", f"status {done.returncode}: {done.stdout!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--examples", required=True)
    runs = Runs(parser.parse_args())
    try:
        runs.path_forms()
        runs.quote_trap()
        runs.configuration_limit()
    finally:
        shutil.rmtree(runs.root, ignore_errors=True)
    return report(runs.problems)


if __name__ == "__main__":
    sys.exit(main())
