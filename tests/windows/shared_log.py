#!/usr/bin/env python3
"""Checks that the log stays open to other programs while a run reads it with several threads, each
through a handle of its own (share_probe plays both sides). While the run's handles are open, another
program that reads the log and lets others only read opens and reads it all; and while such a program
holds the log, a run with four threads converts it to the files of a run without it. Windows checks the
same pair of modes whichever handle opens first, so either order shows what the other would.
Exit status 0 when all holds, 1 with a report when not."""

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

PATIENCE = 120  # seconds for Wine to start a process; not a measure of the program


def outputs(work):
    """The files a run made, with their timestamps taken out of the names."""
    return {re.sub(r"\d{14}", "T", name): open(os.path.join(work, name), "rb").read()
            for name in sorted(os.listdir(work)) if re.fullmatch(r"(CALDERONIX_Scenario_|result_).*", name)}


def untimed(text):
    return re.sub(rb"\d{14}", b"T", text)


def start(emulator, probe, mode, log, work):
    """Starts the probe; gives it once it holds the log, or its output when it failed."""
    proc = subprocess.Popen(emulator + [probe, mode, log], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = proc.stdout.readline()
    if line == b"holding\n":
        return proc, ""
    proc.kill()
    rest = proc.stdout.read()
    proc.wait(timeout=PATIENCE)
    return None, (line + rest).decode(errors="replace")


def release(proc):
    """Lets the probe go on; gives what it printed after "holding". Its output is read through the same
    buffered reader as that line, which may hold more already."""
    proc.stdin.write(b"\n")
    proc.stdin.close()
    told = proc.stdout.read()
    proc.wait(timeout=PATIENCE)
    return told.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--examples", required=True)
    opts = parser.parse_args()
    emulator = shlex.split(opts.emulator)
    program, probe = os.path.abspath(opts.program), os.path.abspath(opts.probe)
    root = tempfile.mkdtemp(prefix="l2s-shared-")
    problems = []
    try:
        # Several blocks of the reading (about a megabyte each), so that every worker reads some.
        lines = open(os.path.join(opts.examples, "traffic.log"), "rb").read().splitlines(keepends=True)
        data = [line for line in lines if not line.startswith(b"#")]
        log = b"".join(lines[:1] + data * (5_000_000 // len(b"".join(data)) + 1))

        def fresh(name):
            work = os.path.join(root, name)
            os.makedirs(work)
            open(os.path.join(work, "traffic.log"), "wb").write(log)
            shutil.copyfile(os.path.join(opts.examples, "config.tml"), os.path.join(work, "config.tml"))
            return work

        env = dict(os.environ, LOG2SCENARIO_THREADS="4")

        def convert(work):
            return run_in(work, emulator + [program, "-f", "traffic.log"], env=env, timeout=PATIENCE)[0]

        reference_dir = fresh("reference")
        reference = convert(reference_dir)
        if reference.returncode != 0:
            return report([f"the run without another program failed: {reference}"])

        # Another program reads the log while the run's handles are open.
        work = fresh("run-holds")
        holder, failure = start(emulator, probe, "hold", "traffic.log", work)
        if not holder:
            problems.append(f"the run's handles did not open: {failure!r}")
        else:
            reader, failure = start(emulator, probe, "read", "traffic.log", work)
            if not reader:
                problems.append(f"another program could not open the log the run holds: {failure!r}")
            else:
                told = release(reader)
                if told != f"read {len(log)}\n":
                    problems.append(f"another program read {told!r} of the log the run holds, not {len(log)} bytes")
            told = release(holder)
            if holder.returncode != 0 or told != f"read {len(log)}\n" * 5:
                problems.append(f"the run's handles read {told!r}, not {len(log)} bytes each")

        # A run while another program holds the log.
        work = fresh("other-holds")
        reader, failure = start(emulator, probe, "read", "traffic.log", work)
        if not reader:
            problems.append(f"the other program did not open the log: {failure!r}")
        else:
            run = convert(work)
            release(reader)
            if run.returncode != 0 or untimed(run.stdout) != untimed(reference.stdout):
                problems.append(f"the run beside another program gave status {run.returncode}, {run.stdout!r}, "
                                f"{run.stderr!r}")
            elif outputs(work) != outputs(reference_dir):
                problems.append(f"the files differ from a run without another program: {sorted(outputs(work))}")
        print(f"log of {len(log)} bytes, four threads; {len(problems)} problem(s)")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
