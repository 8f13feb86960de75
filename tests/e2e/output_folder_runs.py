#!/usr/bin/env python3
"""Runs of log2scenario whose outputs go to a folder of their own (-o), and runs that wait for a free
second, where what the outputs promise must hold as in the current folder (POSIX):

  - the paths printed open the files, for a relative folder, one with a trailing slash and an absolute one;
  - a folder the run may not write: the open error naming the scenario file by its path, nothing made
    (skipped where this user may write it anyway, as root may);
  - a run killed (SIGKILL) or ended (SIGTERM) while it waits for a free second, its scenario file's
    name taken at this second and the next ones: nothing of it is left, in the current folder and in
    another;
  - a run killed there while it writes: nothing is left;
  - a stale "result_.PID.partial" under the run's own process id (made by the shell that then becomes
    the run) and its scenario file's name taken: the run succeeds at a later second and leaves that
    file as it was.

The parts that rely on unnamed files are skipped, with a line that says so, where the file system has
none.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import report, run_in  # noqa: E402

SUMMARY = re.compile(r"Exported the following files\.\n\n- (.*CALDERONIX_Scenario_(\d{14})\.csv)\n- (.*result_\2\.txt)\n")
INPUTS = ("traffic.log", "config.tml")
TAKEN_SECONDS = 4  # the scenario file's name is taken for so many seconds from the start of a run
WAIT = 30


def stamp(at):
    return time.strftime("%Y%m%d%H%M%S", time.localtime(at))


class Runs:
    def __init__(self, program, examples, root):
        self.program, self.examples, self.root = program, examples, root
        self.env = {k: v for k, v in os.environ.items() if k != "LOG2SCENARIO_CONSOLE"}
        self.made = 0

    def fresh(self, folder=None):
        """A new working directory with the example inputs, and the outputs' folder `folder` in it."""
        self.made += 1
        work = os.path.join(self.root, str(self.made))
        os.makedirs(work)
        for name in INPUTS:
            shutil.copyfile(os.path.join(self.examples, name), os.path.join(work, name))
        if folder:
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        return work

    def command(self, folder=None):
        return [self.program, "-f", "traffic.log"] + (["-o", folder] if folder else [])

    def run(self, work, folder=None):
        return run_in(work, self.command(folder), env=self.env, timeout=WAIT)[0]


def unnamed_files_in(folder):
    """Whether the file system of `folder` makes unnamed files, which a killed run leaves nothing of."""
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except OSError:
        return False


def take_scenario_names(folder, first, seconds=TAKEN_SECONDS):
    """Takes the scenario file's names of `seconds` seconds from `first` on; gives them."""
    names = [f"CALDERONIX_Scenario_{stamp(first + s)}.csv" for s in range(seconds)]
    for name in names:
        with open(os.path.join(folder, name), "w", encoding="ascii") as f:
            f.write("an earlier run's file\n")
    return names


def printed_paths_open(runs):
    problems = []
    alone = runs.fresh()
    expected = SUMMARY.fullmatch(runs.run(alone).stdout.decode())
    contents = [open(os.path.join(alone, expected.group(n)), "rb").read() for n in (1, 3)]
    for folder in ("out", "out/", None):
        work = runs.fresh("out")
        given = folder or os.path.join(work, "out")  # None: the folder by its absolute path
        result = runs.run(work, given)
        m = SUMMARY.fullmatch(result.stdout.decode())
        where = f"-o {given}"
        if result.returncode != 0 or not m:
            problems.append(f"{where}: status {result.returncode}, stdout {result.stdout!r}")
            continue
        paths = [m.group(1), m.group(3)]
        print(f"{where}: printed {paths}")
        if paths != [os.path.join(given, os.path.basename(p)) for p in paths]:
            problems.append(f"{where}: the paths printed are not the folder joined with the names: {paths}")
        for path, content in zip(paths, contents):
            if not os.path.isfile(os.path.join(work, path)) or open(os.path.join(work, path), "rb").read() != content:
                problems.append(f"{where}: {path} does not open the file of a run alone")
        if sorted(os.listdir(os.path.join(work, "out"))) != sorted(os.path.basename(p) for p in paths):
            problems.append(f"{where}: the folder holds {sorted(os.listdir(os.path.join(work, 'out')))}")
    return problems


def read_only_folder(runs):
    work = runs.fresh("out")
    folder = os.path.join(work, "out")
    os.chmod(folder, 0o555)
    try:
        try:
            os.close(os.open(os.path.join(folder, "probe"), os.O_CREAT | os.O_WRONLY, 0o600))
            os.remove(os.path.join(folder, "probe"))
            print("a read-only folder: skipped, this user may write it all the same (root)")
            return []
        except PermissionError:
            pass
        result = runs.run(work, "out")
        out = result.stdout.decode()
        print(f"a read-only folder: status {result.returncode}, stdout {out!r}")
        expected = rf"open out/CALDERONIX_Scenario_\d{{14}}\.csv: {re.escape(os.strerror(13))}\n"
        problems = []
        if result.returncode != 1 or not re.fullmatch(expected, out) or result.stderr:
            problems.append(f"a read-only folder: status {result.returncode}, stdout {out!r}, stderr {result.stderr!r}")
        if os.listdir(folder) or sorted(os.listdir(work)) != sorted(INPUTS + ("out",)):
            problems.append(f"a read-only folder: left {sorted(os.listdir(work))} {sorted(os.listdir(folder))}")
        return problems
    finally:
        os.chmod(folder, 0o755)


def ended_while_waiting(runs):
    """The scenario file's name taken at this second and the next ones: the run waits, its skip report
    without a name; ended then, it leaves nothing."""
    problems = []
    for folder in (None, "out"):
        for sig in (signal.SIGKILL, signal.SIGTERM):
            work = runs.fresh(folder)
            place = os.path.join(work, folder) if folder else work
            where = f"{sig.name} while waiting for a free second{' in another folder' if folder else ''}"
            if not unnamed_files_in(place):
                print(f"{where}: skipped, the file system has no unnamed files")
                continue
            taken = take_scenario_names(place, time.time())
            proc = subprocess.Popen(runs.command(folder), cwd=work, env=runs.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            time.sleep(1.5)  # the example converts in milliseconds: the run waits from then on
            if proc.poll() is not None:
                problems.append(f"{where}: the run ended before the signal: {proc.returncode} {proc.stdout.read()!r}")
                continue
            proc.send_signal(sig)
            proc.communicate(timeout=WAIT)
            left = sorted(set(os.listdir(place)) - set(taken) - set(INPUTS) - {"out"})
            print(f"{where}: status {proc.returncode}, left {left}")
            if proc.returncode != -sig or left:
                problems.append(f"{where}: status {proc.returncode}, left {left}")
    return problems


def killed_while_writing(runs):
    """The log a pipe that has given its first bytes and then nothing: the run waits with its outputs
    made in the folder, as unnamed files; killed then, it leaves nothing there."""
    work = runs.fresh("out")
    folder = os.path.join(work, "out")
    where = "SIGKILL while the outputs are written in another folder"
    if not unnamed_files_in(folder):
        print(f"{where}: skipped, the file system has no unnamed files")
        return []
    log = os.path.join(work, "traffic.log")
    os.remove(log)
    os.mkfifo(log)
    proc = subprocess.Popen(runs.command("out"), cwd=work, env=runs.env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    problems = []
    with open(log, "wb") as writer:
        writer.write(b"##,exported\n")
        writer.flush()
        # The outputs show as unnamed files of the folder among the process's descriptors.
        deadline = time.monotonic() + WAIT
        unnamed = set()
        while len(unnamed) < 2 and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.01)
            unnamed = set()
            for fd in os.listdir(f"/proc/{proc.pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{proc.pid}/fd/{fd}")
                except OSError:
                    continue
                if target.startswith(folder + "/#") and target.endswith("(deleted)"):
                    unnamed.add(target)
        proc.kill()
        proc.communicate(timeout=WAIT)
    print(f"{where}: the outputs were {sorted(unnamed)}, left {sorted(os.listdir(folder))}")
    if len(unnamed) < 2:
        problems.append(f"{where}: the run's outputs never showed as unnamed files in the folder: {sorted(unnamed)}")
    if os.listdir(folder):
        problems.append(f"{where}: left {sorted(os.listdir(folder))}")
    return problems


def stale_temporary_name(runs):
    """A file of another program under the skip report's first temporary name, for the run's own
    process id: the shell makes it, then becomes the run."""
    problems = []
    for folder in (None, "out"):
        work = runs.fresh(folder)
        place = os.path.join(work, folder) if folder else work
        where = f"a stale result_.PID.partial{' in another folder' if folder else ''}, the scenario file's name taken"
        start = time.time()
        taken = take_scenario_names(place, start, 2)
        stale = os.path.join(folder or ".", "result_.$$.partial")
        command = " ".join(f"'{a}'" for a in runs.command(folder))
        result = subprocess.run(["sh", "-c", f"printf 'another program\\n' > {stale}; exec {command}"], cwd=work,
                                env=runs.env, capture_output=True, stdin=subprocess.DEVNULL, timeout=WAIT)
        partials = [n for n in os.listdir(place) if n.endswith(".partial")]
        m = SUMMARY.fullmatch(result.stdout.decode())
        print(f"{where}: status {result.returncode}, stdout {result.stdout!r}, left {partials}")
        if result.returncode != 0 or not m:
            problems.append(f"{where}: status {result.returncode}, stdout {result.stdout!r}")
        elif m.group(2) <= stamp(start + 1):
            problems.append(f"{where}: named with {m.group(2)}, a second whose scenario name was taken")
        if len(partials) != 1 or open(os.path.join(place, partials[0])).read() != "another program\n":
            problems.append(f"{where}: the stale file is not there as it was: {partials}")
        left = sorted(set(os.listdir(place)) - set(taken) - set(partials) - set(INPUTS) - {"out"})
        if m and left != sorted(os.path.basename(m.group(n)) for n in (1, 3)):
            problems.append(f"{where}: the folder holds {left}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--examples", required=True)
    opts = parser.parse_args()
    root = tempfile.mkdtemp(prefix="l2s-folder-")
    runs = Runs(os.path.abspath(opts.program), opts.examples, root)
    problems = []
    try:
        for part in (printed_paths_open, read_only_folder, ended_while_waiting, killed_while_writing,
                     stale_temporary_name):
            problems += part(runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
