#!/usr/bin/env python3
"""Runs log2scenario --check as a script and as a person at a terminal would:

- `--check --json`: every line of standard output is one JSON object that Python's json module reads:
  each listed line ({"type", "line", "fields", "cause"}) in file order, saying what the plain listing's
  line says, then the check's outcome with the counts; the exit status is the plain check's; `-q` changes
  nothing on standard output;
- standard output is the same byte for byte redirected and with standard error on terminals of 40 and
  200 columns, for a configuration whose notes a terminal's report cuts to its width;
- with --memory, only this: a check of 64 MiB of empty lines peaks (resident, as GNU time measures the
  program alone) within 1.2 times a --skip-bad-lines run of the same log, at 1 and 8 threads.
"""

import argparse
import fcntl
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import CONFIG, log_line, report  # noqa: E402

GOOD = log_line("192.0.2.10", "198.51.100.20", "ethernet1/1", "ethernet1/2")
FIELDS = GOOD.split(",")
# Malformed lines of every kind the listing tells apart, more than a block keeps unless every one is listed.
BAD = ["", ",".join(FIELDS[:64]), ",".join(FIELDS + ["x"]), "", ",".join(FIELDS[:30]), "TRAFFIC",
       ",".join(FIELDS[:64]), ",,,"]
LOG = "".join(f"{GOOD}\n{bad}\n" for bad in BAD) + GOOD + "\n"
# Two interfaces of one long address: the note that names it cuts the address to the terminal's width.
LONG_ADDRESS = "192.0.2." + "7" * 150
NOTED_CONFIG = CONFIG.replace("'192.0.2.1'", f"'{LONG_ADDRESS}'").replace("'198.51.100.1'", f"'{LONG_ADDRESS}'")
PLAIN_LINE = re.compile(r"line (\d+): (\d+) fields?: (.*)")


def environment(env=None):
    full = {k: v for k, v in os.environ.items() if k != "LOG2SCENARIO_CONSOLE"}
    full.update(env or {})
    return full


def run(program, work, args, env=None):
    done = subprocess.run([program] + args, cwd=work, env=environment(env), capture_output=True)
    return done.returncode, done.stdout, done.stderr


def run_on_terminal(program, work, args, columns):
    """Standard error on a pseudo-terminal of `columns` columns; gives the status, stdout and stderr."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen([program] + args, cwd=work, env=environment(), stdout=subprocess.PIPE, stderr=follower,
                            stdin=subprocess.DEVNULL)
    os.close(follower)
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    out = proc.stdout.read()
    proc.wait()
    os.close(leader)
    return proc.returncode, out, seen


def peak_kib(program, work, args):
    """The run's exit status and peak resident memory in KiB, with its standard output thrown away. The
    peak of a child of this script would count this script's own memory (a child keeps the largest
    resident size of the process it was forked from): GNU time's child is forked from a small process."""
    measured = os.path.join(work, "peak")
    done = subprocess.run(["/usr/bin/time", "-o", measured, "-f", "%M", program] + args, cwd=work,
                          env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(measured, encoding="utf-8") as f:
        return done.returncode, int(f.read().split()[-1])


class Checks:
    def __init__(self, program):
        self.program = program
        self.problems = []

    def fresh(self, log=LOG, config=CONFIG):
        work = tempfile.mkdtemp(prefix="l2s-check-")
        with open(os.path.join(work, "traffic.log"), "w", encoding="utf-8") as f:
            f.write(log)
        with open(os.path.join(work, "config.tml"), "w", encoding="utf-8") as f:
            f.write(config)
        return work

    def fail(self, name, text):
        self.problems.append(f"{name}: {text}")

    def json_listing(self):
        args = ["--check", "-f", "traffic.log", "-c", "config.tml"]
        for config, fault in ((CONFIG, False), ("[device\n", True)):
            name = f"--check --json, {'a broken' if fault else 'a good'} configuration"
            work = self.fresh(config=config)
            try:
                plain_status, plain, _ = run(self.program, work, args)
                status, out, err = run(self.program, work, args + ["--json"])
                quiet = run(self.program, work, args + ["--json", "-q"], {"LOG2SCENARIO_CONSOLE": "on"})
                names = sorted(os.listdir(work))
            finally:
                shutil.rmtree(work, ignore_errors=True)
            if names != ["config.tml", "traffic.log"]:
                self.fail(name, f"left {names}")
            if status != plain_status or status != 1 or err:
                self.fail(name, f"status {status} (plain {plain_status}), stderr {err[:200]!r}")
            seconds = re.compile(rb'"seconds":[0-9.]+')
            if (quiet[0], seconds.sub(b"", quiet[1]), quiet[2]) != (status, seconds.sub(b"", out), b""):
                self.fail(name, f"with -q: {quiet!r}")
            try:
                objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
            except ValueError as e:
                self.fail(name, f"a line is no JSON ({e}): {out[:300]!r}")
                continue
            plain_lines = plain.decode("utf-8").splitlines()
            told = [PLAIN_LINE.fullmatch(line).groups() for line in plain_lines if PLAIN_LINE.fullmatch(line)]
            listed = [(str(o.get("line")), str(o.get("fields")), o.get("cause")) for o in objects[:-1]]
            if len(told) != len(BAD) or listed != told or any(o.get("type") != "malformed" for o in objects[:-1]):
                self.fail(name, f"listed {objects[:-1]}, the plain check {told}")
            outcome = objects[-1] if objects else {}
            want = {"outcome": "checked", "log": "traffic.log", "config": "config.tml", "scenario_file": None,
                    "skip_report": None, "records": len(BAD) + 1, "bad_lines_passed_over": len(BAD),
                    "interfaces": None if fault else 2}
            if any(outcome.get(key, "absent") != value for key, value in want.items()):
                self.fail(name, f"outcome {outcome}")
            if fault != isinstance(outcome.get("config_fault"), str) or (fault and outcome["config_fault"] != plain_lines[-1]):
                self.fail(name, f"config_fault {outcome.get('config_fault')!r}, the plain check ends {plain_lines[-1]!r}")

    def same_whatever_the_terminal(self):
        name = "--check standard output"
        work = self.fresh(config=NOTED_CONFIG)
        try:
            args = ["--check", "-f", "traffic.log", "-c", "config.tml"]
            redirected = run(self.program, work, args)
            narrow = run_on_terminal(self.program, work, args, 40)
            wide = run_on_terminal(self.program, work, args, 200)
            # The terminal's own report of the configuration is cut to its width: the notes are there to cut.
            shown = [run_on_terminal(self.program, work, ["-f", "traffic.log", "-c", "config.tml"], columns)[2]
                     for columns in (40, 200)]
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if LONG_ADDRESS[:30].encode() not in redirected[1] or redirected[0] != 1:
            self.fail(name, f"redirected: {redirected[:2]!r}")
        for columns, (status, out, _) in ((40, narrow), (200, wide)):
            if (status, out) != redirected[:2]:
                self.fail(name, f"at {columns} columns {out!r}, redirected {redirected[1]!r}")
        if shown[0] == shown[1]:
            self.fail(name, "the terminal's report of the configuration does not depend on its width")

    def memory_flat(self):
        work = tempfile.mkdtemp(prefix="l2s-check-memory-")
        try:
            with open(os.path.join(work, "traffic.log"), "wb") as f:
                for _ in range(64):
                    f.write(b"\n" * (1 << 20))
            with open(os.path.join(work, "config.tml"), "w", encoding="utf-8") as f:
                f.write(CONFIG)
            for threads in ("1", "8"):
                common = ["-j", threads, "-f", "traffic.log", "-c", "config.tml"]
                run_status, run_peak = peak_kib(self.program, work, ["--skip-bad-lines"] + common)
                check_status, check_peak = peak_kib(self.program, work, ["--check"] + common)
                print(f"64 MiB of empty lines at {threads} threads: run {run_peak} KiB, check {check_peak} KiB")
                if run_status != 0 or check_status != 1:
                    self.fail("memory", f"{threads} threads: status {run_status} run, {check_status} check")
                if check_peak > 1.2 * run_peak:
                    self.fail("memory", f"{threads} threads: the check peaks at {check_peak} KiB, the run at {run_peak}")
        finally:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--memory", action="store_true")
    opts = parser.parse_args()
    checks = Checks(os.path.abspath(opts.program))
    for check in (checks.memory_flat,) if opts.memory else (checks.json_listing, checks.same_whatever_the_terminal):
        check()
        print(f"{check.__name__}: done")
    return report(checks.problems)


if __name__ == "__main__":
    sys.exit(main())
