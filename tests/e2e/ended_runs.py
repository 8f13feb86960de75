#!/usr/bin/env python3
"""Ends the Windows program with TerminateProcess (end_run plays Task Manager's "End task"), with none, half
and all of its log read: its temporary files are marked to go when the process ends, so nothing of the run
is left. The log comes through a named pipe, so that the run is ended at a known point."""

import argparse
import os
import shlex
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import large_log, report, run_in  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--examples", required=True)
    opts = parser.parse_args()
    emulator = shlex.split(opts.emulator)
    program, helper = os.path.abspath(opts.program), os.path.abspath(opts.helper)
    if emulator:  # the helper starts the program itself, by its Windows name
        program = "Z:" + program.replace("/", "\\")
    root = tempfile.mkdtemp(prefix="l2s-ended-")
    problems = []
    log = large_log().encode()
    try:
        for share in (0, len(log) // 2, len(log)):
            where = f"ended after {share} of {len(log)} bytes of the log"
            work = os.path.join(root, str(share))
            os.makedirs(work)
            shutil.copyfile(os.path.join(opts.examples, "config.tml"), os.path.join(work, "config.tml"))
            with open(os.path.join(work, "traffic.log"), "wb") as f:
                f.write(log)
            pipe = rf"\\.\pipe\l2s-ended-{os.getpid()}-{share}"
            ended, left = run_in(work, emulator + [helper, pipe, "traffic.log", str(share), program], timeout=120)
            print(f"{where}: {ended.stdout!r}, left {left}")
            if ended.returncode != 0 or ended.stdout != b"ended\n":
                problems.append(f"{where}: the helper failed: {ended.returncode} {ended.stdout!r} {ended.stderr!r}")
            elif left != ["config.tml", "traffic.log"]:
                problems.append(f"{where}: left {left}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
