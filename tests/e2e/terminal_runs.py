#!/usr/bin/env python3
"""Runs log2scenario with standard error on a pseudo-terminal, as a person at a console sees it, and
checks that the lines for people name the facts of each situation, while standard output and the exit
status stay exactly those of a run through pipes."""

import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

GOOD = ",".join("TRAFFIC" if i == 3 else "10.0.0.9" if i == 7 else f"f{i}" for i in range(65))
CONFIG = "[device]\ndevicename = 'fw'\n[[device.interface]]\nifname = 'e1'\nip = '10.0.0.1'\nvlanid = '10'\n"

CASES = [  # name, files (text, or bytes as they are), facts the terminal must show
    ("a short line", {"traffic.log": "\n".join([GOOD] * 4 + [GOOD.rsplit(",", 1)[0], GOOD]) + "\n",
                      "config.tml": CONFIG},
     ["traffic.log, line 5: 64 fields, where a line must have 65"]),
    ("an unused key", {"traffic.log": GOOD + "\n", "config.tml": CONFIG + "vlnaid = '20'\n"},
     ["vlnaid at line 7 of config.tml is not used; did you mean vlanid?", "config.tml: 1 interface",
      "traffic.log: 1 record read", "1 row;"]),
    ("a value of the wrong kind", {"traffic.log": GOOD + "\n", "config.tml": CONFIG.replace("'10'", "10")},
     ["device.interface[1].vlanid at line 6 of config.tml is an integer; write it as a string: vlanid = '10'"]),
    ("a configuration with a byte-order mark",
     {"traffic.log": GOOD + "\n", "config.tml": b"\xef\xbb\xbf" + CONFIG.encode()},
     ["the fault is at line 1, column 1 of config.tml:",
      "the file begins with a byte-order mark: save it as UTF-8 without one"]),
    ("a UTF-16 configuration",
     {"traffic.log": GOOD + "\n", "config.tml": b"\xff\xfe" + CONFIG.encode("utf-16-le")},
     ["the file is UTF-16 text: save it as UTF-8", "PowerShell 5.1"]),
]


def run(program, work, on_terminal):
    env = {k: v for k, v in os.environ.items() if k != "LOG2SCENARIO_CONSOLE"}
    args = [program, "-f", "traffic.log", "-c", "config.tml"]
    if not on_terminal:
        r = subprocess.run(args, cwd=work, env=env, capture_output=True, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout, r.stderr
    leader, follower = pty.openpty()
    proc = subprocess.Popen(args, cwd=work, env=env, stdout=subprocess.PIPE, stderr=follower,
                            stdin=subprocess.DEVNULL)
    os.close(follower)
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal is gone: the program has ended
            break
        if not chunk:
            break
        seen += chunk
    out = proc.stdout.read()
    proc.wait()
    os.close(leader)
    return proc.returncode, out, seen.replace(b"\r\n", b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    opts = parser.parse_args()
    program = os.path.abspath(opts.program)
    problems = []
    for name, files, facts in CASES:
        outcomes = []
        for on_terminal in (False, True):
            work = tempfile.mkdtemp(prefix="l2s-tty-")
            try:
                for file, text in files.items():
                    with open(os.path.join(work, file), "wb") as f:
                        f.write(text if isinstance(text, bytes) else text.encode("utf-8"))
                outcomes.append(run(program, work, on_terminal))
            finally:
                shutil.rmtree(work, ignore_errors=True)
        (piped_status, piped_out, piped_err), (status, out, err) = outcomes
        shown = err.decode("utf-8", "replace")
        print(f"{name}: status {status}\n{shown}")
        if piped_err:
            problems.append(f"{name}: through pipes, standard error holds {piped_err!r}")
        # The two runs may fall in different seconds, which name their files.
        if status != piped_status or re.sub(rb"\d{14}", b"T", out) != re.sub(rb"\d{14}", b"T", piped_out):
            problems.append(f"{name}: standard output or status differ on a terminal: {out!r} {status}")
        for fact in facts:
            if fact not in shown:
                problems.append(f"{name}: the terminal does not show {fact!r}")
    if problems:
        print("FAIL")
        for p in problems:
            print(" - " + p)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
