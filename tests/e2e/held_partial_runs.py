#!/usr/bin/env python3
"""Runs the Windows program while another program tries to hold its fresh scenario file open without
sharing its removal, as virus scanners, indexers and sync clients do (hold_partial plays that program).
The temporary file is marked for removal while it is written, so the system refuses the other program,
and the run goes on as without it, with the files of a run without a holder, for a short hold and for
one longer than the run would try again. (Were the file held all the same, the run would fail with the
system's text for a sharing violation and the terminal would name the held file: both are checked
where they are made.) The log comes through a named pipe that the holder fills only once it has tried,
so the run cannot finish before."""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import report, run_in  # noqa: E402

SHORT_HOLD_MS, LONG_HOLD_MS = 500, 3000  # the run tries for about two seconds, and removing for two more
SUMMARY = re.compile(rb"Exported the following files\.\n\n- (CALDERONIX_Scenario_(\d{14})\.csv)\n- (result_\2\.txt)\n")


def outputs(work):
    return {name: open(os.path.join(work, name), "rb").read() for name in sorted(os.listdir(work))
            if re.fullmatch(r"(CALDERONIX_Scenario_|result_).*", name)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--examples", required=True)
    opts = parser.parse_args()
    emulator = shlex.split(opts.emulator)
    program, helper = os.path.abspath(opts.program), os.path.abspath(opts.helper)
    env = dict(os.environ, LOG2SCENARIO_CONSOLE="on")
    root = tempfile.mkdtemp(prefix="l2s-held-")
    problems = []
    try:
        def fresh(name):
            work = os.path.join(root, name)
            os.makedirs(work)
            for f in ("traffic.log", "config.tml"):
                shutil.copyfile(os.path.join(opts.examples, f), os.path.join(work, f))
            return work

        reference_dir = fresh("reference")
        subprocess.run(emulator + [program, "-f", "traffic.log"], cwd=reference_dir, capture_output=True, check=True)
        reference = {re.sub(r"\d{14}", "T", n): d for n, d in outputs(reference_dir).items()}

        for hold in (SHORT_HOLD_MS, LONG_HOLD_MS):
            where = f"held for {hold} ms"
            work = fresh(f"held-{hold}")
            pipe = rf"\\.\pipe\l2s-held-{os.getpid()}-{hold}"
            holder = subprocess.Popen(emulator + [helper, pipe, "traffic.log", str(hold)], cwd=work,
                                      stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            if holder.stdout.readline() != b"ready\n":
                holder.kill()
                problems.append(f"{where}: the holder did not start: {holder.communicate()}")
                continue
            run, names = run_in(work, emulator + [program, "-f", pipe], env=env, timeout=120)
            told = holder.communicate(timeout=120)[0].decode()
            if holder.returncode != 0 or not re.search(r"refused \S+\n", told) or "released" not in told:
                problems.append(f"{where}: the holder was not refused: {told!r}")
                continue
            out, err = run.stdout, run.stderr.decode("utf-8", "replace")
            left = outputs(work)
            print(f"{where}: status {run.returncode}, stdout {out!r}, left {names}")
            m = SUMMARY.fullmatch(out)
            if run.returncode != 0 or not m:
                problems.append(f"{where}: expected success, got status {run.returncode}, {out!r}, {err!r}")
            elif {re.sub(r"\d{14}", "T", n): d for n, d in left.items()} != reference:
                problems.append(f"{where}: the files differ from a run without a holder: {sorted(left)}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
