#!/usr/bin/env python3
"""Walks injected I/O faults over the file operations of a run of log2scenario, at one and at two threads.

The run converts a log of several blocks into outputs of several writes each. It is made first without a
fault, through the preloaded shim, which lists the run's file operations; the faults then follow that
list, one run for each operation and each fault that fits it:
  - error (EIO; ENOSPC for a write): the run ends with exactly one line "OP NAME: DESCRIPTION" on
    standard output, naming the operation and the file that failed (an output by its final name),
    status 1, nothing on standard error and no summary; a failed close of an input (the log or the
    configuration) is no failure: the run succeeds exactly as without the fault;
  - eintr on an open, read, write or close, and short on a read or write: the run goes on and ends
    exactly as without the fault;
  - after that, each kind of failure again with every removal of a file failing (unlink, which appears
    only once a run has failed): the same message, and only the files that could not be removed remain.
Whatever happened, no descriptor is left open, no other temporary file remains and every output under its
final name is complete: the output that failed is absent, a fault in the skip report leaves the scenario
file in place, and a fault in the scenario file leaves no skip report either, though the skip report
moves first. The operations of a kind are numbered in the order they happen, so the walk follows whatever
order the run makes them in; where a kind has many, a fixed sample of them is walked.

The moves to the final names are walked on three kinds of file system: one with the move that refuses to
replace (renameat2), one that refuses its flag (a link, then the unlink), and one without links either (a
look, then a rename, which finds a name taken in the moment between when a folder holds it). On each they
are walked once more with the scenario file's move finding its name taken, as when another run takes it
between the two moves: the skip report gives its name back, and both try the next second. Giving it back
is walked too: an unnamed skip report copies itself into a new unnamed file (in the kernel, and through a
buffer where the kernel cannot) once its name is gone, and every operation of that copy is made to fail
or come back short (a removal of the name that fails makes the copy a named temporary file instead; a
write without room fails the run as having no room to wait, and leaves no file at all); a
named one finds the temporary name it had taken meanwhile and takes the next.
On the file system without links, files of another program also really hold the scenario file's names
of the seconds the run may take, and must stay as they were.
"""

import argparse
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from run_fixture import (SCHEDULER_SIZES, carried_log, INPUTS, NAMED, OUTPUT, PARTIAL, final_name, fresh, is_temporary, large_log, leftovers,
                         outputs, read_listing, report, run_in, shim_env)

THREADS = (1, 2)
KINDS = {"error": ("open", "read", "write", "truncate", "close", "rename", "unlink"),
         "eintr": ("open", "read", "write", "close"),
         "short": ("read", "write")}
MOST_PER_KIND = 12  # numbers walked for one kind of operation and one fault
FILE_SYSTEMS = {  # name: the shim's settings
    "unnamed files": {},
    "refusing rename": NAMED,
    "links": dict(NAMED, L2S_NO_NOREPLACE=1),
    "look, then rename": dict(NAMED, L2S_NO_NOREPLACE=1, L2S_NO_LINKS=1),
}


class Outcome:
    def __init__(self, result, work, operations, still_open):
        self.status = result.returncode
        self.stdout = re.sub(r"\d{14}", "{t}", result.stdout.decode("utf-8", "surrogateescape"))
        self.stderr = result.stderr
        self.files = {kind: data for kind, (_, data) in outputs(work).items()}
        self.leftovers = leftovers(work)
        self.operations = operations
        self.still_open = still_open
        self.injected = [(op, path, fault) for op, _, path, fault in operations if fault]


def run(program, shim, root, name, log, threads, faults=(), settings=None):
    work = fresh(root, name, log)
    listing = os.path.join(root, "listing.txt")
    env = shim_env(shim, L2S_FAULT_REPORT=listing, L2S_FAULTS=",".join(faults) or None,
                   LOG2SCENARIO_THREADS=threads, **(settings or {}))
    result, _ = run_in(work, [program, "-f", "traffic.log", "-c", "config.tml"], env=env)
    outcome = Outcome(result, work, *read_listing(listing))
    shutil.rmtree(work)
    return outcome


def sample(numbers):
    """At most MOST_PER_KIND of the numbers, always the first and the last, spread evenly between."""
    if len(numbers) <= MOST_PER_KIND:
        return numbers
    step = (len(numbers) - 1) / (MOST_PER_KIND - 1)
    return sorted({numbers[round(i * step)] for i in range(MOST_PER_KIND)})


def faults_to_walk(operations):
    """The operations on the run's own files, sampled; the system's files that tell its limits are left
    out (one that cannot be read sets no limit)."""
    numbers = {}
    for op, n, path, _ in operations:
        if not path.startswith(("/proc/", "/sys/")):
            numbers.setdefault(op, []).append(n)
    return [f"{op}:{n}:{kind}" for kind, ops in KINDS.items() for op in ops for n in sample(numbers.get(op, []))]


def check(where, outcome, clean, fault, waiting=False):
    """The problems of one run whose fault (OP:N:KIND, the first of the run's faults) is `fault`; `waiting`:
    it comes while the skip report gives its name back to wait for a free second, where a disk without
    room for the report's copy fails the run as such and leaves nothing."""
    problems = []
    primary = [(op, path, kind) for op, path, kind in outcome.injected if op != "unlink" and kind != "taken"]
    failed_removals = [path for op, path, kind in outcome.injected if op == "unlink"]
    if len(primary) != (0 if fault.startswith("unlink:") else 1):
        return [f"{where}: the shim injected {outcome.injected}"]
    op, path, kind = primary[0] if primary else ("unlink", "", "error")
    named_already = OUTPUT.fullmatch(path) is not None
    path = final_name(path)
    where = f"{where} ({op} {path})"
    if outcome.still_open:
        problems.append(f"{where}: files left open at exit: {outcome.still_open}")
    kept = {os.path.basename(p) for p in failed_removals}
    if not set(outcome.leftovers) <= kept:
        problems.append(f"{where}: temporary files remain: {sorted(set(outcome.leftovers) - kept)}")
    for name, data in outcome.files.items():
        if data != clean.files[name]:
            problems.append(f"{where}: the {name} file holds part of its content")

    if kind != "error" or op == "unlink" or (op == "close" and (path in INPUTS or named_already)):
        # Retried, continued or needing nothing more (an input read, an unnamed file named already): the
        # run ends as without the fault.
        if (outcome.status, outcome.stdout, outcome.stderr, outcome.files) != (0, clean.stdout, b"", clean.files):
            problems.append(f"{where}: expected the clean run's outcome, got status {outcome.status}, "
                            f"stdout {outcome.stdout!r}, stderr {outcome.stderr!r}, files {sorted(outcome.files)}")
        return problems

    code = errno.ENOSPC if op == "write" else errno.EIO
    no_room = waiting and code == errno.ENOSPC
    expected = re.sub(r"\d{14}", "{t}", f"{op} {path}: {os.strerror(code)}\n")
    if no_room:
        expected = "no room to wait for a free second: " + expected
    if outcome.stdout != expected or outcome.status != 1 or outcome.stderr != b"":
        problems.append(f"{where}: expected {expected!r} and status 1, got status {outcome.status}, "
                        f"stdout {outcome.stdout!r}, stderr {outcome.stderr!r}")
    files = outcome.files
    if path in INPUTS and files:
        problems.append(f"{where}: output files exist after an input failed: {sorted(files)}")
    failed_kind = path.split("_")[0]
    if path not in INPUTS and failed_kind in files:
        problems.append(f"{where}: the output that failed has its final name")
    if no_room:
        if files:
            problems.append(f"{where}: files stay after the run had no room to wait: {sorted(files)}")
    elif failed_kind == "result" and "CALDERONIX" not in files:
        problems.append(f"{where}: the complete scenario file is gone")
    if failed_kind == "CALDERONIX" and "result" in files:
        problems.append(f"{where}: the skip report stays without its scenario file")
    return problems


def walk(program, shim, root, threads, settings=None, log=None):
    log = log or large_log()
    clean = run(program, shim, root, "clean", log, threads, settings=settings)
    if clean.status != 0 or not clean.stdout.startswith("Exported the following files.\n\n"):
        return [f"{threads} threads: the run without a fault did not succeed: {clean.status} {clean.stdout!r} "
                f"{clean.stderr!r}"]
    problems = []
    if clean.still_open or clean.leftovers:
        problems.append(f"{threads} threads, without a fault: left open {clean.still_open}, left {clean.leftovers}")

    def count(op, kind):
        return sum(1 for o, _, path, _ in clean.operations if o == op and is_temporary(path) == (kind == "output"))

    # The run must be one that shows faults between blocks and between buffers.
    wanted = {("open", "input"): 2, ("read", "input"): 4, ("close", "input"): 2, ("open", "output"): 2,
              ("write", "output"): 5, ("close", "output"): 2, ("rename", "output"): 2}
    for (op, kind), least in wanted.items():
        if count(op, kind) < least:
            problems.append(f"{threads} threads: the clean run has {count(op, kind)} {op} of an {kind}, "
                            f"fewer than the walk needs ({least})")
    for name in ("CALDERONIX", "result"):
        writes = sum(1 for o, _, path, _ in clean.operations if o == "write" and final_name(path).startswith(name))
        if writes < 2:
            problems.append(f"{threads} threads: the {name} file is written in {writes} writes; the walk needs several")

    print(f"{threads} threads: {len(clean.operations)} file operations in the run without a fault:")
    for op, n, path, _ in clean.operations:
        print(f"  {op} {n}: {path}")

    # Every kind of failure once more with the removals failing, as far as the failing run removes files.
    removals = {}
    for fault in faults_to_walk(clean.operations):
        outcome = run(program, shim, root, "fault", log, threads, [fault], settings)
        found = check(f"{threads} threads, {fault}", outcome, clean, fault)
        problems += found
        print(f"  {fault}: status {outcome.status} {outcome.stdout.strip()!r}{' FAILED' if found else ''}")
        if fault.endswith(":error") and any(op == "unlink" for op, _, _, _ in outcome.operations):
            failed = outcome.injected[0] if outcome.injected else None
            if failed is not None:
                removals.setdefault((failed[0], final_name(failed[1]).split("_")[0]), fault)
    if not removals:
        problems.append(f"{threads} threads: no failing run removed a file; unlink was never walked")
    for fault in removals.values():
        both = [fault, "unlink:*:error"]
        outcome = run(program, shim, root, "unlink", log, threads, both, settings)
        found = check(f"{threads} threads, {','.join(both)}", outcome, clean, fault)
        problems += found
        print(f"  {','.join(both)}: status {outcome.status}, left {outcome.leftovers}{' FAILED' if found else ''}")
    return problems


def moves(program, shim, root, label, settings):
    """The moves to the final names, and the removals after them, made to fail on one kind of file
    system; once more after the scenario file's move found its name taken."""
    log = large_log()
    clean = run(program, shim, root, "moves-clean", log, 1, settings=settings)
    if clean.status != 0:
        return [f"{label}: the run without a fault did not succeed: {clean.status} {clean.stdout!r}"]
    problems = []
    renames = [n for op, n, _, _ in clean.operations if op == "rename"]
    variants = [((), label, renames)]
    taken_at = renames[-1]  # the scenario file's move comes last
    taken = (f"rename:{taken_at}:taken",)
    outcome = run(program, shim, root, "moves-taken", log, 1, taken, settings)
    if (outcome.status, outcome.stdout, outcome.files, outcome.leftovers) != (0, clean.stdout, clean.files, []):
        problems.append(f"{label}, the scenario file's name taken: expected the clean run's outcome, got status "
                        f"{outcome.status}, stdout {outcome.stdout!r}, files {sorted(outcome.files)}, left "
                        f"{outcome.leftovers}")
    variants.append((taken, f"{label}, the scenario file's name taken",
                     [n for op, n, _, _ in outcome.operations if op == "rename"]))
    for before, where, numbers in variants:
        for n in numbers:
            if before and n <= taken_at:
                continue  # the moves up to the one that finds its name taken are walked without it
            fault = f"rename:{n}:error"
            outcome = run(program, shim, root, "moves", log, 1, before + (fault,), settings)
            found = check(f"{where}, {fault}", outcome, clean, fault)
            problems += found
            print(f"  {where}, {fault}: status {outcome.status} {outcome.stdout.strip()!r}{' FAILED' if found else ''}")
    return problems


def giving_back(program, shim, root, label, settings, ops_walked=("open", "read", "write", "close", "unlink")):
    """The skip report giving its name back after the scenario file's move found its name taken: every
    operation between that move and the next one (of the kinds `ops_walked`) made to fail, be interrupted
    or come back short (an unnamed report copies itself then); for a named one, the temporary name it had
    found taken."""
    log = large_log()
    clean = run(program, shim, root, "back-clean", log, 1, settings=settings)
    taken_at = [n for op, n, _, _ in clean.operations if op == "rename"][-1]
    taken = f"rename:{taken_at}:taken"
    outcome = run(program, shim, root, "back-taken", log, 1, (taken,), settings)
    at = next(i for i, (op, n, _, _) in enumerate(outcome.operations) if (op, n) == ("rename", taken_at))
    after = outcome.operations[at + 1:]
    until = next(i for i, (op, _, _, _) in enumerate(after) if op == "rename")
    problems = []
    if NAMED.items() <= settings.items():
        # The move back is the next move: its name taken too, the report takes the next one.
        both = (taken, f"rename:{after[until][1]}:taken")
        outcome = run(program, shim, root, "back-named", log, 1, both, settings)
        where = f"{label}, the scenario file's name and the skip report's temporary name taken"
        print(f"  {where}: status {outcome.status} {outcome.stdout.strip()!r}, left {outcome.leftovers}")
        if (outcome.status, outcome.stdout, outcome.files, outcome.leftovers) != (0, clean.stdout, clean.files, []):
            problems.append(f"{where}: expected the clean run's outcome, got status {outcome.status}, stdout "
                            f"{outcome.stdout!r}, files {sorted(outcome.files)}, left {outcome.leftovers}")
        return problems
    steps = after[:until]
    if not any(op == "unlink" for op, _, _, _ in steps) or not any(op == "write" for op, _, _, _ in steps):
        return [f"{label}: the skip report gave its name back without a removal and a copy: {steps}"]
    # Each run waits for a second: of the many reads and writes of a copy through a buffer, the first,
    # one in the middle and the last.
    numbers = {}
    for op, n, _, _ in steps:
        numbers.setdefault(op, []).append(n)
    walked = {(op, ns[i]) for op, ns in numbers.items() for i in {0, len(ns) // 2, len(ns) - 1}}
    for op, n, path, _ in steps:
        if (op, n) not in walked:
            continue
        for kind, ops in KINDS.items():
            if op not in ops or op not in ops_walked:
                continue
            fault = f"{op}:{n}:{kind}"
            outcome = run(program, shim, root, "back", log, 1, (taken, fault), settings)
            where = f"{label}, giving the name back, {fault}"
            # Where the removal of its name fails, the report waits under a temporary name instead of being
            # copied: the run ends as without the fault.
            found = check(where, outcome, clean, fault, waiting=True)
            problems += found
            print(f"  {where} ({path}): status {outcome.status} {outcome.stdout.strip()!r}{' FAILED' if found else ''}")
    return problems


def completing_removals(program, shim, root):
    """On a file system with links only, a move is a second link and the removal of the first name: that
    removal failing on its own fails the move, and the output keeps no final name."""
    settings = FILE_SYSTEMS["links"]
    log = large_log()
    clean = run(program, shim, root, "removals-clean", log, 1, settings=settings)
    removals = [(n, path) for op, n, path, _ in clean.operations if op == "unlink" and PARTIAL.fullmatch(path)]
    if clean.status != 0 or len(removals) != 2:
        return [f"links: the clean run ended {clean.status} {clean.stdout!r} with removals {removals}"]
    problems = []
    for n, path in removals:
        outcome = run(program, shim, root, "removals", log, 1, [f"unlink:{n}:error"], settings)
        failed = final_name(path)
        expected = f"rename {failed}: {os.strerror(errno.EIO)}\n"
        kind = failed.split("_")[0]
        # A skip report that fails leaves the complete scenario file; a scenario file that fails, nothing.
        left = ["CALDERONIX"] if kind == "result" else []
        where = f"links, the removal that completes the move of {failed} failing"
        print(f"{where}: status {outcome.status} {outcome.stdout.strip()!r}, files {sorted(outcome.files)}")
        if (outcome.status, outcome.stdout, outcome.stderr) != (1, expected, b""):
            problems.append(f"{where}: expected {expected!r} and status 1, got status {outcome.status}, stdout "
                            f"{outcome.stdout!r}, stderr {outcome.stderr!r}")
        if sorted(outcome.files) != left or outcome.leftovers:
            problems.append(f"{where}: left {sorted(outcome.files)} {outcome.leftovers}, expected {left}")
    return problems


def taken_without_links(program, shim, root):
    """On a file system without links, a name is looked at before the rename: a file that another program
    holds under the scenario file's final name, for the seconds the run may take, stays as it was, and
    the outputs take a later second's names. The shim cannot make the look find a name taken, so the
    files are really there."""
    settings = FILE_SYSTEMS["look, then rename"]
    work = fresh(root, "taken-without-links")
    first = int(time.time())
    stamps = [time.strftime("%Y%m%d%H%M%S", time.gmtime(first + s)) for s in range(3)]
    theirs = {f"CALDERONIX_Scenario_{stamp}.csv": f"another program's file of {stamp}\n".encode() for stamp in stamps}
    for name, data in theirs.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    listing = os.path.join(root, "listing.txt")
    env = shim_env(shim, L2S_FAULT_REPORT=listing, LOG2SCENARIO_THREADS=1, TZ="UTC", **settings)
    result = subprocess.run([program, "-f", "traffic.log", "-c", "config.tml"], cwd=work, env=env,
                            capture_output=True, stdin=subprocess.DEVNULL)
    read_listing(listing)
    problems = []
    for name, data in theirs.items():
        path = os.path.join(work, name)
        if not os.path.exists(path) or open(path, "rb").read() != data:
            problems.append(f"look, then rename: another program's {name} was replaced or removed")
    made = sorted(set(n for n in os.listdir(work) if OUTPUT.fullmatch(n)) - set(theirs))
    named = {re.search(r"\d{14}", n).group(0) for n in made}
    if result.returncode != 0 or len(made) != 2 or len(named) != 1 or min(named) <= stamps[-1]:
        problems.append(f"look, then rename, the names of {len(theirs)} seconds taken: status {result.returncode}, "
                        f"stdout {result.stdout!r}, outputs {made}")
    print(f"look, then rename, {sorted(theirs)} taken: status {result.returncode}, outputs {made}")
    shutil.rmtree(work)
    return problems


def failure_order(program, shim, root, threads):
    """A malformed line early in the second block, and the log unreadable from a byte a little after it,
    whichever thread reads what: the malformed line comes first in the file, so it is the failure; without
    it, the read error is."""
    good = large_log()
    cut = good.index("\n", 1_100_000) + 1
    unreadable = {"L2S_READ_FAILS_AT": str(cut + 1000)}
    problems = []
    for log, expected in ((good[:cut] + "a,b,c\n" + good[cut:], "Unexpected a log format.\n"),
                          (good, "read traffic.log: " + os.strerror(errno.EIO) + "\n")):
        outcome = run(program, shim, root, "order", log, threads, settings=unreadable)
        if (outcome.status, outcome.stdout, outcome.stderr, outcome.files, outcome.leftovers) != (1, expected, b"", {}, []):
            problems.append(f"{threads} threads, unreadable from byte {cut + 1000}: expected {expected!r} alone, "
                            f"got status {outcome.status}, stdout {outcome.stdout!r}, files {sorted(outcome.files)}, "
                            f"left {outcome.leftovers}")
        print(f"{threads} threads, unreadable from byte {cut + 1000}: {outcome.stdout.strip()!r}")
    return problems


def walks(program, shim, root):
    problems = []
    for threads in THREADS:
        problems += walk(program, shim, root, threads)
        problems += failure_order(program, shim, root, threads)
    return problems


def small_sizes(program, shim, root):
    # On one thread, whose reads are the same from run to run in blocks this small: its rows are held,
    # written in turn, and its leading rows made and written in turn.
    print("A log whose records carry the state, with the scheduler's sizes made tiny:")
    problems = walk(program, shim, root, 1, SCHEDULER_SIZES, carried_log(40000))
    print("Without unnamed files:")
    problems += walk(program, shim, root, 1, NAMED)
    return problems + completing_removals(program, shim, root)


def final_moves(program, shim, root):
    problems = []
    for label, settings in FILE_SYSTEMS.items():
        problems += moves(program, shim, root, label, settings)
        problems += giving_back(program, shim, root, label, settings)
    problems += giving_back(program, shim, root, "unnamed files, copied through a buffer", {"L2S_NO_COPY_RANGE": 1},
                            ("read", "write"))
    return problems + taken_without_links(program, shim, root)


# The walk in parts that a test runner can run side by side, each well inside its time on two processors.
PARTS = {"walks": walks, "small-sizes": small_sizes, "moves": final_moves}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--part", choices=sorted(PARTS), action="append",
                        help="the part of the walk to run (any number); without it, all of them")
    opts = parser.parse_args()
    program, shim = os.path.abspath(opts.program), os.path.abspath(opts.shim)
    root = tempfile.mkdtemp(prefix="l2s-faults-")
    problems = []
    try:
        for part in opts.part or PARTS:
            started = time.monotonic()
            problems += PARTS[part](program, shim, root)
            print(f"{part}: {time.monotonic() - started:.0f} s")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
