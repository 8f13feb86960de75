#!/usr/bin/env python3
"""Checks what the Windows program erases the rest of a row with: on a console that takes escape
sequences (Wine makes one of a pseudo-terminal, as Windows 10 and later give one), the sequence ESC[K,
once the program has asked for the console's virtual-terminal mode; where standard error is no console
(a pipe), nothing. platform_probe tells. Exit status 0 when both hold, 1 with a report when not."""

import argparse
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import open_terminal, read_terminal  # noqa: E402

PATIENCE = 120  # seconds for Wine to start a process; not a measure of the program


def on_terminal(command):
    """What `command` shows with every standard stream on a pseudo-terminal, without cursor sequences."""
    leader, follower = open_terminal()
    proc = subprocess.Popen(command, stdin=follower, stdout=follower, stderr=follower, start_new_session=True)
    os.close(follower)
    seen = read_terminal(leader, patience=PATIENCE)
    os.close(leader)
    proc.wait(timeout=PATIENCE)
    return re.sub(rb"\x1b\[\?25[lh]|\r", b"", seen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--probe", required=True)
    opts = parser.parse_args()
    command = shlex.split(opts.emulator) + [opts.probe, "erase"]
    problems = []
    seen = on_terminal(command)
    if b"erases with ESC[K" not in seen:
        problems.append(f"on a console: {seen!r}, expected 'erases with ESC[K'")
    piped = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=PATIENCE)
    if piped.stdout != b"erases with nothing":
        problems.append(f"on a pipe: {piped.stdout!r}, expected 'erases with nothing'")
    for p in problems:
        print(" - " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
