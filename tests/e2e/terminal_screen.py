#!/usr/bin/env python3
"""Runs log2scenario on a pseudo-terminal that is its controlling terminal, and reads what it wrote back as
a screen with a terminal emulator (pyte), as a person sees it: while the progress line is drawn it stands
on one row and that row holds the line and nothing else, and at the end none of it is left. The window is
made narrower mid-run, a log is named in wide characters, and Ctrl+C is typed into the terminal, so that
the terminal's own echo of "^C" lands behind the line before the program's handler erases it.

The log comes through a named pipe, in pieces with pauses between them, so that the run lasts long enough
for the progress line. A run whose scenario file cannot be written (a file-size limit) and one that waits
for a free second (its names taken by folders) keep their reason on the line at 40, 60 and 80 columns,
and the failed write is told in full at once, on a row of its own.
Exits with 77 (skipped) where pyte is missing: apt-get install python3-pyte.
"""

import argparse
import codecs
import fcntl
import os
import resource
import signal
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import open_terminal, read_terminal, report, set_terminal_size  # noqa: E402

try:
    import pyte
    from wcwidth import wcswidth
except ImportError:
    print("Skipped: the terminal emulator pyte is missing (apt-get install python3-pyte)")
    sys.exit(77)

GOOD = ",".join("TRAFFIC" if i == 3 else "10.0.0.9" if i == 7 else f"f{i}" for i in range(65))
CONFIG = "[device]\ndevicename = 'fw'\n[[device.interface]]\nifname = 'e1'\nip = '10.0.0.1'\nvlanid = '10'\n"
LOG = ("\n".join([GOOD] * 20000) + "\n").encode()
PIECES, PAUSE = 10, 0.35  # the log arrives over about 3.5 s: the line is drawn a dozen times
ROWS = 24
LONG_NAME = os.path.join("exports", "firewall-edge-42", "december", "traffic-export-of-the-whole-month.log")
WIDE_NAME = os.path.join("\u65e5\u5fd7", "\u9632\u706b\u5899\u6d41\u91cf\u8bb0\u5f55\u5341\u4e8c\u6708\u5168\u6708\u5bfc\u51fa.log")


FRAME_STARTS = ("Converting ", "Checking ", "Scenario file unwritable", "Waiting for a free second")
UNWRITABLE = "The scenario file of this run cannot be written: File too large."
TAKEN_SECONDS = 7  # the names are taken from the start for longer than the log takes to arrive


class Case:
    def __init__(self, name, log, columns, narrow_to=None, interrupt=False, fsize_limit=None, names_taken=False,
                 reason=None, told=None, status=0):
        self.name, self.log, self.columns, self.narrow_to, self.interrupt = name, log, columns, narrow_to, interrupt
        self.fsize_limit, self.names_taken, self.status = fsize_limit, names_taken, status
        self.reason, self.told = reason, told  # on every line once shown; told in full once


CASES = [
    Case("the window made narrower mid-run", LONG_NAME, 120, narrow_to=50),
    Case("a log named in wide characters at 60 columns", WIDE_NAME, 60),
    Case("Ctrl+C at 80 columns", LONG_NAME, 80, interrupt=True),
    Case("Ctrl+C at 100 columns", LONG_NAME, 100, interrupt=True),
    Case("Ctrl+C at 120 columns", LONG_NAME, 120, interrupt=True),
] + [
    Case(f"a scenario file that cannot be written at {columns} columns", LONG_NAME, columns, fsize_limit=1000,
         reason="unwritable", told=UNWRITABLE, status=1) for columns in (40, 60, 80)
] + [
    Case(f"names taken: waiting for a free second at {columns} columns", LONG_NAME, columns, names_taken=True,
         reason="free second") for columns in (40, 60, 80)
]


def feed(path, stop):
    """Writes the log into the named pipe piece by piece; stops when the program is gone."""
    try:
        with open(path, "wb") as pipe:
            step = len(LOG) // PIECES + 1
            for start in range(0, len(LOG), step):
                if stop.is_set():
                    return
                pipe.write(LOG[start:start + step])
                pipe.flush()
                time.sleep(PAUSE)
    except (BrokenPipeError, OSError):
        pass


def set_size(fd, columns):
    set_terminal_size(fd, columns, ROWS)


def child_setup(fsize_limit):
    """In the child: the pseudo-terminal on standard error becomes the controlling terminal of its new
    session, so that Ctrl+C typed into it interrupts the program and is echoed; a file-size limit, when
    given, makes the outputs' writes fail."""
    def setup():
        fcntl.ioctl(2, termios.TIOCSCTTY, 0)
        if fsize_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize_limit, fsize_limit))
    return setup


class Watch:
    """The screen and what was seen on it."""

    def __init__(self, case):
        self.case, self.columns = case, case.columns
        self.screen = pyte.Screen(case.columns, ROWS)
        self.stream = pyte.Stream(self.screen)
        self.before = None  # the rows before the first progress line
        self.frames = 0
        self.interrupted = False
        self.reasoned = 0  # lines drawn with the case's reason
        self.problems = []

    def rows(self):
        return [row.rstrip() for row in self.screen.display]

    def take(self, text):
        """Feeds the text one rewrite at a time and checks the screen after each progress line drawn."""
        pieces = text.split("\r")
        for i, piece in enumerate(pieces):
            self.stream.feed(("\r" if i else "") + piece)
            if not piece.startswith(FRAME_STARTS):
                if "\n" in piece:  # a line of its own above the progress line: the rows above it moved
                    self.before = None
                continue
            frame = piece.replace("\x1b[K", "").rstrip(" \b")
            if self.before is None:
                self.before = self.rows()
            self.frames += 1
            self.check(frame)

    def check(self, frame):
        rows, y = self.rows(), self.screen.cursor.y
        # Once Ctrl+C is typed, its echo stands behind the line until the program's handler runs, which
        # may come after one more line drawn (later under a sanitizer): it is erased at the end.
        if rows[y] != frame and not (self.interrupted and rows[y] == frame + "^C"):
            self.problems.append(f"the progress line's row holds {rows[y]!r}, not the line {frame!r}")
        for i, row in enumerate(rows):
            if i != y and row != self.before[i][: self.columns].rstrip():
                self.problems.append(f"row {i} changed while the progress line was drawn: {row!r}")
        if self.case.reason:
            if self.case.reason in frame:
                self.reasoned += 1
            elif self.reasoned:
                self.problems.append(f"a line lost its reason {self.case.reason!r}: {frame!r}")
        width = wcswidth(frame)
        if width > self.columns - 3:
            self.problems.append(f"a line of {width} columns at {self.columns} leaves no room for ^C: {frame!r}")
        if "..." in frame.split(":")[0] and width != self.columns - 3:
            self.problems.append(f"a shortened name does not fill the room ({width} of {self.columns - 3}): {frame!r}")

    def narrow(self, fd, columns):
        set_size(fd, columns)
        self.screen.resize(ROWS, columns)
        self.columns = columns


def run(program, case):
    work = tempfile.mkdtemp(prefix="l2s-screen-")
    try:
        with open(os.path.join(work, "config.tml"), "w") as f:
            f.write(CONFIG)
        os.makedirs(os.path.join(work, os.path.dirname(case.log)))
        log = os.path.join(work, case.log)
        os.mkfifo(log)
        leader, follower = open_terminal(case.columns, rows=ROWS)
        env = {k: v for k, v in os.environ.items() if k not in ("LOG2SCENARIO_CONSOLE", "LOG2SCENARIO_THREADS")}
        env["TERM"] = "xterm"
        if case.names_taken:
            now = time.time()
            for second in range(TAKEN_SECONDS):
                stamp = time.strftime("%Y%m%d%H%M%S", time.localtime(now + second))
                os.mkdir(os.path.join(work, f"CALDERONIX_Scenario_{stamp}.csv"))
        proc = subprocess.Popen([program, "-f", case.log, "-c", "config.tml"], cwd=work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=follower,
                                start_new_session=True, preexec_fn=child_setup(case.fsize_limit))
        os.close(follower)
        stop = threading.Event()
        feeder = threading.Thread(target=feed, args=(log, stop))
        feeder.start()
        watch = Watch(case)
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
        received = ""
        interrupted = narrowed = False

        def take(chunk):
            nonlocal received, interrupted, narrowed
            text = decoder.decode(chunk)
            received += text
            watch.take(text)
            # Right after a line was drawn, so that the next one is drawn for the new width.
            if case.narrow_to and not narrowed and watch.frames >= 3:
                watch.narrow(leader, case.narrow_to)
                narrowed = True
            if case.interrupt and not interrupted and watch.frames >= 3:
                os.write(leader, b"\x03")  # the terminal echoes "^C", then interrupts the program
                interrupted = watch.interrupted = True

        read_terminal(leader, on_chunk=take)
        stop.set()
        proc.stdout.read()
        proc.wait()
        feeder.join()
        os.close(leader)
        problems = list(dict.fromkeys(watch.problems))
        if watch.frames < 3:
            problems.append(f"the progress line was drawn {watch.frames} times, too few to tell")
        if case.narrow_to and not narrowed:
            problems.append("the window was never made narrower")
        final = [row for row in watch.rows() if row]
        for row in final:
            if any(start in row for start in FRAME_STARTS) or "^C" in row or " left" in row:
                problems.append(f"left on the screen at the end: {row!r}")
        if case.interrupt and proc.returncode != -2:
            problems.append(f"an interrupted run ended with status {proc.returncode}, not by SIGINT")
        if not case.interrupt and proc.returncode != case.status:
            problems.append(f"the run ended with status {proc.returncode}, not {case.status}")
        if case.reason and watch.reasoned < 2:
            problems.append(f"{watch.reasoned} lines drawn with the reason {case.reason!r}")
        if case.told and received.count(case.told + " ") != 1:
            problems.append(f"{case.told!r} was not told once on a line of its own: {received[-600:]!r}")
        elif case.told and received.index(case.told) > received.rindex("\r", 0, len(received) - 1):
            problems.append(f"{case.told!r} was told only at the end")
        print(f"{case.name}: {watch.frames} lines drawn, status {proc.returncode}; the screen at the end:")
        for row in final:
            print("  | " + row)
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    opts = parser.parse_args()
    program = os.path.abspath(opts.program)
    problems = []
    for case in CASES:
        problems += [f"{case.name}: {p}" for p in run(program, case)]
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
