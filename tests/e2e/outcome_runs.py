#!/usr/bin/env python3
"""Runs log2scenario as a script and as a person at a terminal would, for what a run ends with:

- `--json`: standard output is one JSON object that Python's json module reads, for a success and for
  each kind of failure; its message is the line a run without it ends with, its counts are those of
  the terminal's closing report, its paths the files made; the exit status is the same;
- `-q`: nothing on standard error, even with the terminal's lines forced on, and the same standard output;
- a configuration far larger than any device's (the log named with -c): refused unread, with the hint
  that -f and -c may be swapped, on the terminal only;
- a configuration of another device, which no record matches: the closing report says so.
"""

import argparse
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import report  # noqa: E402

CONSOLE = {"LOG2SCENARIO_CONSOLE": "on"}
STAMP = re.compile(rb"\d{14}")
OTHER_DEVICE = ("[device]\ndevicename = 'other'\n[[device.interface]]\nifname = 'eth9'\nip = '192.0.2.99'\n"
                "zone = 'nowhere'\nvlanid = '5'\n")


def run(program, work, args, env=None, fsize_limit=None):
    def limit():
        if fsize_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize_limit, fsize_limit))

    full_env = {k: v for k, v in os.environ.items() if k != "LOG2SCENARIO_CONSOLE"}
    full_env.update(env or {})
    return subprocess.run([program] + args, cwd=work, env=full_env, capture_output=True, stdin=subprocess.DEVNULL,
                          preexec_fn=limit)


def number(text):
    return int(text.replace(",", ""))


def closing_counts(stderr):
    """The counts of the terminal's closing report."""
    text = stderr.decode("utf-8", "replace")
    read = re.search(r": ([\d,]+) records? read; ([\d,]+) comment lines? and ([\d,]+) lines? of other log types", text)
    made = re.search(r": ([\d,]+) rows?; ([\d,]+) records? skipped.*; ([\d,]+) records? with notes", text)
    if not read or not made:
        return None
    return {"records": number(read[1]), "comment_lines": number(read[2]), "other_type_lines": number(read[3]),
            "rows": number(made[1]), "records_skipped": number(made[2]), "records_with_notes": number(made[3])}


class Checks:
    def __init__(self, program, examples):
        self.program, self.examples, self.problems = program, examples, []

    def fresh(self):
        work = tempfile.mkdtemp(prefix="l2s-outcome-")
        for name in ("traffic.log", "config.tml"):
            shutil.copy(os.path.join(self.examples, name), work)
        return work

    def fail(self, name, text):
        self.problems.append(f"{name}: {text}")

    def parsed(self, name, result):
        try:
            lines = result.stdout.decode("utf-8").splitlines()
            if len(lines) != 1:
                self.fail(name, f"standard output is not one line: {result.stdout!r}")
            return json.loads(result.stdout)
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            self.fail(name, f"standard output is no JSON ({e}): {result.stdout!r}")
            return None

    def json_success(self):
        work = self.fresh()
        try:
            plain = run(self.program, work, ["-f", "traffic.log", "-c", "config.tml"], CONSOLE)
            # The names of this second and the next two are taken, so that the run waits for a free second
            # however late it starts on a busy machine (the plain run's second alone is often over by then).
            now = time.time()
            taken = [f"CALDERONIX_Scenario_{time.strftime('%Y%m%d%H%M%S', time.localtime(now + k))}.csv"
                     for k in range(3)]
            for name in taken:
                if not os.path.exists(os.path.join(work, name)):
                    open(os.path.join(work, name), "wb").close()
            got = run(self.program, work, ["--json", "-f", "traffic.log", "-c", "config.tml"], CONSOLE)
            for name in taken:
                if os.path.getsize(os.path.join(work, name)) == 0:
                    os.remove(os.path.join(work, name))
            obj = self.parsed("--json, a success", got)
            if obj is None:
                return
            if got.returncode != 0:
                self.fail("--json, a success", f"status {got.returncode}")
            counts = closing_counts(got.stderr)
            if counts is None or counts != closing_counts(plain.stderr):
                self.fail("--json, a success", f"the terminal's closing report is missing: {got.stderr!r}")
            for key, value in (counts or {}).items():
                if obj.get(key) != value:
                    self.fail("--json, a success", f"{key} is {obj.get(key)!r}, the terminal says {value}")
            expected = {"outcome": "exported", "log": "traffic.log", "config": "config.tml",
                        "bad_lines_passed_over": 0, "log_bytes": os.path.getsize(os.path.join(work, "traffic.log"))}
            for key, value in expected.items():
                if obj.get(key) != value:
                    self.fail("--json, a success", f"{key} is {obj.get(key)!r}, not {value!r}")
            for key in ("seconds", "seconds_waited"):
                if not isinstance(obj.get(key), (int, float)) or obj[key] < 0:
                    self.fail("--json, a success", f"{key} is {obj.get(key)!r}")
            # The run whose second's names are taken waits for a second of its own.
            if not obj.get("seconds_waited", 0) > 0:
                self.fail("--json, a success", f"seconds_waited is {obj.get('seconds_waited')!r} after a wait")
            names = [obj.get("scenario_file"), obj.get("skip_report")]
            for name in names:
                if not isinstance(name, str) or not os.path.isfile(os.path.join(work, name)):
                    self.fail("--json, a success", f"the path {name!r} names no file made")
            plain_names = [line[2:] for line in plain.stdout.decode().splitlines() if line.startswith("- ")]
            made = sorted(n for n in os.listdir(work) if n not in ("traffic.log", "config.tml"))
            if sorted(names + plain_names) != made:
                self.fail("--json, a success", f"the files made are {made}, the runs name {names + plain_names}")
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def json_failures(self):
        cases = [  # name, files to write, arguments after --json, kind, fsize limit
            ("a malformed log", {"bad.log": "a,b\n"}, ["-f", "bad.log", "-c", "config.tml"], "malformed-log", None),
            ("a configuration fault", {"broken.tml": "[device\n"}, ["-f", "traffic.log", "-c", "broken.tml"],
             "configuration", None),
            ("a missing log", {}, ["-f", "missing.log"], "log", None),
            ("no log named", {}, [], "no-log", None),
            ("a write failure", {}, ["-f", "traffic.log", "-c", "config.tml"], "output", 1000),
        ]
        for name, files, args, kind, fsize in cases:
            name = f"--json, {name}"
            work = self.fresh()
            try:
                for file, text in files.items():
                    with open(os.path.join(work, file), "w") as f:
                        f.write(text)
                plain = run(self.program, work, args, fsize_limit=fsize)
                got = run(self.program, work, ["--json"] + args, fsize_limit=fsize)
                obj = self.parsed(name, got)
                if obj is None:
                    continue
                if got.returncode != plain.returncode or got.returncode != 1:
                    self.fail(name, f"status {got.returncode}, without --json {plain.returncode}")
                message = STAMP.sub(b"T", plain.stdout).decode().rstrip("\n")
                if STAMP.sub(b"T", obj.get("message", "").encode()).decode() != message:
                    self.fail(name, f"the message is {obj.get('message')!r}, without --json {message!r}")
                if obj.get("outcome") != "failed" or obj.get("kind") != kind:
                    self.fail(name, f"outcome {obj.get('outcome')!r}, kind {obj.get('kind')!r}, not {kind!r}")
                if obj.get("scenario_file", 0) is not None or obj.get("skip_report", 0) is not None:
                    self.fail(name, f"a failed run names outputs: {obj!r}")
                if kind == "malformed-log" and obj.get("line") != 1:
                    self.fail(name, f"the malformed line is {obj.get('line')!r}, not 1")
                if got.stderr:
                    self.fail(name, f"standard error holds {got.stderr!r}")
                left = sorted(set(os.listdir(work)) - set(files) - {"traffic.log", "config.tml"})
                if left:
                    self.fail(name, f"the failed run left {left}")
            finally:
                shutil.rmtree(work, ignore_errors=True)

    def json_escapes(self):
        """Control characters and bytes that are no UTF-8, in a path: escaped, and valid JSON all the same."""
        name = "--json, a path with a control character and no UTF-8"
        work = self.fresh()
        try:
            path = "a\x01\"\\b\udcff\u00e9.log"  # \udcff: the byte 0xFF, as Python's file names carry it
            got = run(self.program, work, ["--json", "-f", path])
            obj = self.parsed(name, got)
            if obj is None:
                return
            raw = got.stdout
            for escape in (rb"a\u0001\"\\b\ufffd" + "\u00e9".encode() + b".log",):
                if escape not in raw:
                    self.fail(name, f"{escape!r} is not in {raw!r}")
            if obj.get("log") != "a\x01\"\\b\ufffd\u00e9.log":
                self.fail(name, f"the log reads back as {obj.get('log')!r}")
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def quiet(self):
        cases = [  # name, arguments
            ("a success", ["-f", "traffic.log", "-c", "config.tml"]),
            ("a missing log", ["-f", "missing.log", "-c", "config.tml"]),
            ("a configuration fault", ["-f", "traffic.log", "-c", "traffic.log"]),
            ("no log named, a word given", ["traffic.log"]),
        ]
        for name, args in cases:
            work = self.fresh()
            try:
                loud = run(self.program, work, args, CONSOLE)
                for quiet in ("-q", "--quiet"):
                    got = run(self.program, work, [quiet] + args, CONSOLE)
                    if got.stderr:
                        self.fail(f"{quiet}, {name}", f"standard error holds {got.stderr!r}")
                    if not loud.stderr:
                        self.fail(f"{quiet}, {name}", "the run without it wrote nothing on standard error either")
                    if STAMP.sub(b"T", got.stdout) != STAMP.sub(b"T", loud.stdout) or got.returncode != loud.returncode:
                        self.fail(f"{quiet}, {name}", f"standard output or status differ: {got.stdout!r} {got.returncode}")
            finally:
                shutil.rmtree(work, ignore_errors=True)

    def swapped_files(self):
        """The log named with -c: refused by its size before it is read, or once that much of a stream is read."""
        work = self.fresh()
        try:
            with open(os.path.join(work, "traffic.log"), "rb") as f:
                lines = [ln for ln in f.read().splitlines(keepends=True) if b",TRAFFIC," in ln]
            big = os.path.join(work, "big.log")
            with open(big, "wb") as f:
                chunk = b"".join(lines) * 200
                while f.tell() <= 16 << 20:
                    f.write(chunk)
            large = b"is larger than 16 MiB, more than any device's configuration: are -f and -c swapped?"
            cases = [  # name, arguments, standard output, the terminal's hint
                ("the files swapped", ["-f", "config.tml", "-c", "big.log"], b"Unexpected a log format.\n", large),
                ("a stream as the configuration", ["-f", "traffic.log", "-c", "/dev/zero"],
                 b"read /dev/zero: File too large\n", large),
                ("a small log swapped", ["-f", "config.tml", "-c", "traffic.log"], b"Unexpected a log format.\n",
                 b"traffic.log looks like a traffic log (a line of its start has 65 comma-separated fields): "
                 b"are -f and -c swapped? (log2scenario -f LOG -c CONFIG)\n"),
            ]
            for name, args, stdout, hint in cases:
                piped = run(self.program, work, args)
                shown = run(self.program, work, args, CONSOLE)
                if piped.stdout != stdout or piped.returncode != 1 or piped.stderr:
                    self.fail(name, f"through pipes: {piped.stdout!r} {piped.stderr!r} status {piped.returncode}")
                if shown.stdout != stdout or hint not in shown.stderr:
                    self.fail(name, f"the terminal is not told of a swap: {shown.stderr!r}")
            # A configuration of exactly the limit is read as any other.
            with open(os.path.join(work, "padded.tml"), "wb") as f:
                with open(os.path.join(work, "config.tml"), "rb") as c:
                    text = c.read()
                f.write(text + b"#" * ((16 << 20) - len(text) - 1) + b"\n")
            padded = run(self.program, work, ["-f", "traffic.log", "-c", "padded.tml"])
            if padded.returncode != 0:
                self.fail("a configuration of 16 MiB", f"refused: {padded.stdout!r}")
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def unmatched_configuration(self):
        work = self.fresh()
        try:
            with open(os.path.join(work, "other.tml"), "w") as f:
                f.write(OTHER_DEVICE)
            note = (b"No record of traffic.log matched an interface of other.tml by its name, zone or address: "
                    b"every row's dst-fw is \"Undefined\". Is other.tml the configuration of the firewall that wrote "
                    b"this log?\n")
            other = run(self.program, work, ["-f", "traffic.log", "-c", "other.tml"], CONSOLE)
            own = run(self.program, work, ["-f", "traffic.log", "-c", "config.tml"], CONSOLE)
            piped = run(self.program, work, ["-f", "traffic.log", "-c", "other.tml"])
            if note not in other.stderr or other.returncode != 0:
                self.fail("another device's configuration", f"the closing report does not say so: {other.stderr!r}")
            if b"No record of" in own.stderr:
                self.fail("the device's own configuration", f"said to match nothing: {own.stderr!r}")
            if piped.stderr or STAMP.sub(b"T", piped.stdout) != STAMP.sub(b"T", other.stdout):
                self.fail("another device's configuration", f"standard output changed: {piped.stdout!r}")
        finally:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--examples", required=True)
    opts = parser.parse_args()
    checks = Checks(os.path.abspath(opts.program), os.path.abspath(opts.examples))
    for check in (checks.json_success, checks.json_failures, checks.json_escapes, checks.quiet,
                  checks.swapped_files, checks.unmatched_configuration):
        check()
        print(f"{check.__name__}: done")
    return report(checks.problems)


if __name__ == "__main__":
    sys.exit(main())
