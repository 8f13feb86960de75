#!/usr/bin/env python3
"""Runs log2scenario with standard error on a pseudo-terminal, as a person at a console sees it, and
checks that the lines for people name the facts of each situation, while standard output and the exit
status stay exactly those of a run through pipes.

A case may feed its log through a pipe on standard input (`-f /dev/stdin`), in two halves with a pause
between them, so that the run lasts long enough for the progress line; the screen is then worked out
from what the terminal received, as a terminal shows it: the progress line must have been shown, must
fit the terminal's width, and must be gone at the end.
"""

import argparse
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import open_terminal, read_terminal, report  # noqa: E402

GOOD = ",".join("TRAFFIC" if i == 3 else "10.0.0.9" if i == 7 else f"f{i}" for i in range(65))
CONFIG = "[device]\ndevicename = 'fw'\n[[device.interface]]\nifname = 'e1'\nip = '10.0.0.1'\nvlanid = '10'\n"

SLOW_LOG = "\n".join([GOOD] * 20000) + "\n"
PAUSE = 1.6  # seconds between the two halves of a piped log: longer than the progress line's quiet start


class Case:
    def __init__(self, files, facts, log_on_stdin=None, env=None, columns=80, absent=(), no_rewriting=False,
                 interrupt=False, args=None, before_progress=False, fsize_limit=None, typed=None):
        self.files, self.facts, self.log_on_stdin, self.interrupt = files, facts, log_on_stdin, interrupt
        self.fsize_limit = fsize_limit  # the outputs' writes fail beyond it
        self.env, self.columns, self.absent, self.no_rewriting = env or {}, columns, absent, no_rewriting
        self.args, self.before_progress = args, before_progress  # the facts shown before any progress line
        self.typed = typed  # (a prompt, the text typed at the terminal once it is shown): standard input is it


def screen(raw):
    """The lines a terminal shows after receiving `raw`: a carriage return goes back to the line's start,
    a backspace one column back, and what follows overwrites."""
    lines, line, col = [], [], 0
    for ch in raw:
        if ch == "\n":
            lines.append("".join(line).rstrip())
            line, col = [], 0
        elif ch == "\r":
            col = 0
        elif ch == "\b":
            col = max(0, col - 1)
        else:
            if col < len(line):
                line[col] = ch
            else:
                line.append(ch)
            col += 1
    lines.append("".join(line).rstrip())
    return [ln for ln in lines if ln]


def progress_frames(raw):
    """Each state of the progress line as it was drawn."""
    return [frame.rstrip(" \b") for frame in re.split(r"\r", raw) if frame.startswith(("Converting", "Checking"))]


CASES = [  # name, files (text, or bytes as they are), facts the terminal must show (or a Case)
    ("a short line", {"traffic.log": "\n".join([GOOD] * 4 + [GOOD.rsplit(",", 1)[0], GOOD]) + "\n",
                      "config.tml": CONFIG},
     ["traffic.log, line 5: 64 fields, where a line must have 65"]),
    ("an unused key", {"traffic.log": GOOD + "\n", "config.tml": CONFIG + "vlnaid = '20'\n"},
     ["vlnaid at line 7 of config.tml is not used; did you mean vlanid?", "config.tml: 1 interface",
      "traffic.log: 1 record read", "1 row;"]),
    ("a value of the wrong kind", {"traffic.log": GOOD + "\n", "config.tml": CONFIG.replace("'10'", "10")},
     ["device.interface[1].vlanid at line 6 of config.tml is an integer; write it as a string: vlanid = '10'"]),
    ("a long line of which only the start was kept", {"traffic.log": GOOD + "\n" + "x," * 40000 + "\n",
                                                      "config.tml": CONFIG},
     ["traffic.log, line 2: at least 32769 fields, where a line must have 65"]),
    ("an ignored thread count", {"traffic.log": GOOD + "\n", "config.tml": CONFIG},
     Case(None, ["LOG2SCENARIO_THREADS='two' is not a whole number from 1 to 64:"], env={"LOG2SCENARIO_THREADS": "two"})),
    ("an empty thread count", {"traffic.log": GOOD + "\n", "config.tml": CONFIG},
     Case(None, ["LOG2SCENARIO_THREADS='' is not a whole number from 1 to 64:"], env={"LOG2SCENARIO_THREADS": ""})),
    ("a byte-order mark at the log's start, a later line bad",
     {"traffic.log": b"\xef\xbb\xbf" + (GOOD + "\n" + GOOD + "\n").encode() + b"a,b\n", "config.tml": CONFIG},
     Case(None, ["traffic.log, line 3: 2 fields, where a line must have 65"], absent=["byte-order mark"])),
    ("no log named, a word given", {"config.tml": CONFIG},
     Case(None, ["Name the log and the configuration: log2scenario -f LOG -c CONFIG (-h lists the options).",
                 "Ignored, as every word after the options is: 'traffic.log'",
                 "For a log of that name: log2scenario -f traffic.log"], args=["traffic.log"])),
    ("a log saved by a spreadsheet", {"traffic.log": ",".join(f'"{f}"' for f in GOOD.split(",")) + "\n",
                                      "config.tml": CONFIG},
     ["1 of them has the type \"TRAFFIC\" in double quotes: the log was saved with quotes around its fields"]),
    ("a configuration that cannot be used is told at once", {"config.tml": "[device\n"},
     Case(None, ["config.tml", "The log is still checked to its end"], log_on_stdin=SLOW_LOG, before_progress=True)),
    ("a malformed line in a log from a pipe", {"config.tml": CONFIG},
     Case(None, ["/dev/stdin, line 20001: 1 field, where a line must have 65"], log_on_stdin=SLOW_LOG + "x\n")),
    ("the progress line of a long run, erased at its end", {"config.tml": CONFIG},
     Case(None, ["Converting /dev/stdin: ", " rows", "/dev/stdin: 20,000 records read"], log_on_stdin=SLOW_LOG)),
    ("a narrow terminal", {"config.tml": CONFIG},
     Case(None, ["Converting /dev/stdin: "], log_on_stdin=SLOW_LOG, columns=40)),
    ("a held failure: the configuration cannot be used", {},
     Case(None, ["Checking /dev/stdin (configuration unusable; Ctrl+C ends it): "], log_on_stdin=SLOW_LOG)),
    ("a check, which makes no rows", {"config.tml": CONFIG},
     Case(None, ["Checking /dev/stdin: "], log_on_stdin=SLOW_LOG, args=["--check", "-f", "/dev/stdin", "-c", "config.tml"])),
    ("Ctrl+C erases the progress line", {"config.tml": CONFIG},
     Case(None, ["Converting /dev/stdin: "], log_on_stdin=SLOW_LOG, interrupt=True)),
    ("a dumb terminal gets no line rewritten in place", {"config.tml": CONFIG},
     Case(None, [], log_on_stdin=SLOW_LOG, env={"TERM": "dumb"}, no_rewriting=True)),
    ("a scenario file that cannot be written, on a dumb terminal: told at once", {"config.tml": CONFIG},
     Case(None, ["The scenario file of this run cannot be written: File too large. The log is still checked to its "
                 "end, since a fault of the log would come first.\n"],
          log_on_stdin=SLOW_LOG, env={"TERM": "dumb"}, no_rewriting=True, fsize_limit=1000)),
    ("-q on a terminal: nothing", {"traffic.log": "\n".join([GOOD] * 4 + ["x"]) + "\n", "config.tml": CONFIG},
     Case(None, [], args=["-q", "-f", "traffic.log", "-c", "config.tml"], absent=["config.tml", "line 5"])),
    ("a configuration with a byte-order mark",
     {"traffic.log": GOOD + "\n", "config.tml": b"\xef\xbb\xbf" + CONFIG.encode()},
     ["the fault is at line 1, column 1 of config.tml:",
      "the file begins with a byte-order mark: save it as UTF-8 without one"]),
    ("a log typed at the terminal", {"config.tml": CONFIG},
     Case(None, ["Reading the log from what is typed here, until Ctrl+D.", "standard input: 1 record read"],
          args=["-f", "-", "-c", "config.tml"],
          typed=("until Ctrl+D.", GOOD + "\n\x04"))),
    ("a UTF-16 configuration",
     {"traffic.log": GOOD + "\n", "config.tml": b"\xff\xfe" + CONFIG.encode("utf-16-le")},
     ["the file is UTF-16 text: save it as UTF-8", "PowerShell 5.1"]),
]


def feed(pipe, log):
    """Writes the log in two halves with a pause between them, then closes the pipe."""
    data = log.encode()
    try:
        pipe.write(data[:len(data) // 2])
        pipe.flush()
        time.sleep(PAUSE)
        pipe.write(data[len(data) // 2:])
        pipe.close()
    except BrokenPipeError:  # the program stopped reading at a malformed line
        pass


def interrupt_later(proc, case):
    """Ctrl+C once the progress line has been shown, while the log's second half is still to come."""
    if case.interrupt:
        threading.Timer(PAUSE - 0.3, proc.send_signal, [signal.SIGINT]).start()


def limits(case):
    def apply():
        if case.fsize_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (case.fsize_limit, case.fsize_limit))
    return apply


def run(program, work, on_terminal, case):
    env = {k: v for k, v in os.environ.items() if k != "LOG2SCENARIO_CONSOLE"}
    env.update(case.env)
    log = "/dev/stdin" if case.log_on_stdin is not None else "traffic.log"
    args = [program] + (case.args if case.args is not None else ["-f", log, "-c", "config.tml"])
    stdin = subprocess.PIPE if case.log_on_stdin is not None else subprocess.DEVNULL
    if not on_terminal:
        proc = subprocess.Popen(args, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=stdin,
                                preexec_fn=limits(case))
        feeder = threading.Thread(target=feed, args=(proc.stdin, case.log_on_stdin or ""))
        if case.log_on_stdin is not None:
            feeder.start()
        interrupt_later(proc, case)
        err = []
        reader = threading.Thread(target=lambda: err.append(proc.stderr.read()))
        reader.start()
        out = proc.stdout.read()
        proc.wait()
        reader.join()
        if case.log_on_stdin is not None:
            feeder.join()
        return proc.returncode, out, err[0]
    leader, follower = open_terminal(case.columns)
    if case.typed:
        stdin = follower
    proc = subprocess.Popen(args, cwd=work, env=env, stdout=subprocess.PIPE, stderr=follower, stdin=stdin,
                            preexec_fn=limits(case))
    os.close(follower)
    if case.log_on_stdin is not None:
        threading.Thread(target=feed, args=(proc.stdin, case.log_on_stdin)).start()
    interrupt_later(proc, case)
    seen = b""
    if case.typed:
        # Typed once the program has said what it waits for, as a person would; without the word, after
        # a while all the same, so that the run ends and its missing word is reported.
        word, typed_by = case.typed[0].encode(), time.monotonic() + 5
        while word not in seen and time.monotonic() < typed_by:
            seen = read_terminal(leader, seen, until=lambda s: word in s, patience=0.2)
        try:
            os.write(leader, case.typed[1].encode())
        except OSError:  # the terminal is gone: the program has ended
            pass
    seen = read_terminal(leader, seen)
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
    for name, files, case in CASES:
        if not isinstance(case, Case):
            case = Case(files, case)
        case.files = files
        outcomes = []
        for on_terminal in (False, True):
            work = tempfile.mkdtemp(prefix="l2s-tty-")
            try:
                for file, text in files.items():
                    with open(os.path.join(work, file), "wb") as f:
                        f.write(text if isinstance(text, bytes) else text.encode("utf-8"))
                outcomes.append(run(program, work, on_terminal, case))
            finally:
                shutil.rmtree(work, ignore_errors=True)
        (piped_status, piped_out, piped_err), (status, out, err) = outcomes
        raw = err.decode("utf-8", "replace")
        final = screen(raw)
        shown = "\n".join(final)
        print(f"{name}: status {status}\n{shown}")
        frames = progress_frames(raw)
        if case.log_on_stdin is not None and not case.no_rewriting:
            if not frames:
                problems.append(f"{name}: no progress line was shown")
            for frame in frames:
                if len(frame) > case.columns - 1:
                    problems.append(f"{name}: a progress line wider than {case.columns - 1} columns: {frame!r}")
                if case.columns < 60 and "%" not in frame and "read" not in frame:
                    problems.append(f"{name}: a narrow progress line lost its amount: {frame!r}")
            if any(line.startswith(("Converting", "Checking")) for line in final):
                problems.append(f"{name}: the progress line stays on the screen: {final!r}")
        if case.no_rewriting and ("\r" in raw or "\b" in raw):
            problems.append(f"{name}: a line was rewritten in place on a dumb terminal: {raw[:200]!r}")
        for fact in case.absent:
            if fact in shown:
                problems.append(f"{name}: the terminal shows {fact!r}")
        if piped_err:
            problems.append(f"{name}: through pipes, standard error holds {piped_err!r}")
        # The two runs may fall in different seconds, which name their files.
        if status != piped_status or re.sub(rb"\d{14}", b"T", out) != re.sub(rb"\d{14}", b"T", piped_out):
            problems.append(f"{name}: standard output or status differ on a terminal: {out!r} {status}")
        for fact in case.facts:  # shown at any moment, the progress line's facts included
            if fact not in raw:
                problems.append(f"{name}: the terminal does not show {fact!r}")
            elif case.before_progress and "\r" in raw and raw.index(fact) > raw.index("\r"):
                problems.append(f"{name}: {fact!r} is shown only after the progress line")
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
