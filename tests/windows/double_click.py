#!/usr/bin/env python3
"""Runs the Windows program as a double-click starts it, under Wine on a pseudo-terminal, which Wine
makes the program's console: a parent named explorer.exe leaves the program alone on that console. The
run must end with one line on how the program is run and then wait for Enter; the exit status stays the
program's own. Started the same way by a parent of another name, it ends at once without that line.
Exit status 0 when both hold, 1 with a report when not."""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import open_terminal, read_terminal  # noqa: E402

HINT = (b"log2scenario is a console program: run it from cmd or PowerShell as log2scenario -f LOG -c CONFIG. "
        b"Press Enter to close this window.")
FIRST_LINE = b"Log file not specified."
PATIENCE = 120  # seconds for Wine to start a process; not a measure of the program


def shown(seen):
    """The text on the terminal without Wine's cursor and erase sequences and carriage returns."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", seen)


def read_until(leader, seen, wanted):
    """Reads the terminal until `wanted` shows, or until it has nothing more to show; gives all it read."""
    return read_terminal(leader, seen, until=(lambda text: wanted in shown(text)) if wanted is not None else None,
                         patience=PATIENCE if wanted else 1)


def double_click(emulator, launcher, program, work):
    """Starts `program` without arguments through `launcher`; gives (what the terminal showed while the
    program was still running, the status, everything shown)."""
    # Wide enough for the longest line, which Wine would wrap at the terminal's width.
    leader, follower = open_terminal(250, rows=50)
    proc = subprocess.Popen(emulator + [launcher, program], cwd=work, stdin=follower, stdout=follower,
                            stderr=follower, start_new_session=True)
    os.close(follower)
    seen = read_until(leader, b"", HINT)
    shown_while_waiting = shown(seen) if proc.poll() is None else b""
    # Enter, again until the program ends: Wine's console may drop a key that comes while it sets up.
    deadline = time.monotonic() + PATIENCE
    while proc.poll() is None and time.monotonic() < deadline:
        os.write(leader, b"\r")
        try:
            proc.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            pass
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    seen = read_until(leader, seen, None)
    os.close(leader)
    return shown_while_waiting, proc.returncode, shown(seen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--program", required=True)
    opts = parser.parse_args()
    emulator = shlex.split(opts.emulator)
    problems = []
    work = tempfile.mkdtemp(prefix="l2s-double-click-")
    try:
        explorer = os.path.join(work, "explorer.exe")
        other = os.path.join(work, "launcher.exe")
        shutil.copyfile(opts.launcher, explorer)
        shutil.copyfile(opts.launcher, other)

        while_waiting, status, seen = double_click(emulator, explorer, os.path.abspath(opts.program), work)
        if FIRST_LINE not in while_waiting or HINT not in while_waiting:
            problems.append(f"started by explorer.exe, the run did not wait for Enter after its lines: {seen!r}")
        elif while_waiting.index(HINT) < while_waiting.index(FIRST_LINE):
            problems.append(f"the line on how to run the program came before the run's own: {seen!r}")
        if status != 1:
            problems.append(f"started by explorer.exe: exit status {status}, expected the program's 1")

        while_waiting, status, seen = double_click(emulator, other, os.path.abspath(opts.program), work)
        if HINT in seen:
            problems.append(f"started by another parent, the run waited for Enter: {seen!r}")
        if FIRST_LINE not in seen or status != 1:
            problems.append(f"started by another parent: exit status {status}, shown {seen!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(" - " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
