#!/usr/bin/env python3
"""Memory that runs out: the preloaded shim makes every allocation fail from the N-th on (memory that runs
out and stays out), or the N-th alone (memory that runs out for a moment), for N over a spread from the
first allocation of the program's main to past the last one a whole run makes, at one and at eight
threads. Every run either ends with status 1, one line on standard output that says where memory ran
out, nothing on standard error and nothing left in its folder; or it ends as it ends with all the memory
it wants: a whole run with the same files, or the same failure. Never a signal. The line names the stage
in which memory ran out: "starting" before the configuration is opened, the configuration from then
until the log's source is made (the allocation just before the log is opened), the log after that; a
run whose memory ran out for a moment may also end as it would with all of it. The runs that fail
anyway are of a log with a malformed line and of a missing configuration. With --json the same holds of
the one JSON object that takes the place of those lines, which must be read by Python's json module
whenever memory ran out.
"""

import argparse
import json
import os
import re
import shutil
import sys
import tempfile

from run_fixture import SCHEDULER_SIZES, carried_log, fresh, large_log, leftovers, log_line, outputs, report, run_in

SKIP = 77
ARGS = ["-f", "traffic.log", "-c", "config.tml"]
RECORDS = 30000
LISTING = re.compile(rb"Exported the following files\.\n\n- CALDERONIX_Scenario_\d{14}\.csv\n- result_\d{14}\.txt\n")
OUT_OF_MEMORY = re.compile(rb"Out of memory while (starting|reading config\.tml|reading traffic\.log: (\d+) records read)\.\n")


def sweep_log():
    """Several blocks of traffic records, with comments and entries of other kinds among them, which the
    count of records read leaves out."""
    other = log_line("192.0.2.9", "198.51.100.9", "ethernet1/1", "ethernet1/2").replace("TRAFFIC", "SYSTEM")
    lines = large_log(RECORDS).splitlines()
    for at in range(len(lines), 0, -1000):
        lines[at:at] = ["##,a comment between the records", other]
    return "\n".join(lines) + "\n"


def as_lines(stdout):
    """The lines a run without --json ends with, from its JSON object; None when it is no such object.
    Memory that runs out before the command line is read leaves the plain line: --json is not known yet."""
    if stdout == b"Out of memory while starting.\n":
        return stdout
    try:
        obj = json.loads(stdout)
    except (UnicodeDecodeError, json.JSONDecodeError):
        return None
    if stdout.count(b"\n") != 1 or not stdout.endswith(b"\n"):
        return None
    if obj.get("outcome") == "exported":
        return f"Exported the following files.\n\n- {obj['scenario_file']}\n- {obj['skip_report']}\n".encode()
    if obj.get("outcome") == "failed" and (obj.get("kind") == "out-of-memory") == obj["message"].startswith("Out of memory"):
        return obj["message"].encode() + b"\n"
    return None


def run(program, shim, work, threads, fail_from=None, counted=None, console=False, only=False, as_json=False,
        settings=None):
    env = dict(os.environ, LD_PRELOAD=shim, LOG2SCENARIO_THREADS=str(threads), **(settings or {}))
    env.pop("LOG2SCENARIO_CONSOLE", None)
    if console:
        env["LOG2SCENARIO_CONSOLE"] = "on"
    if fail_from is not None:
        env["L2S_FAIL_ALLOCATION_ONLY" if only else "L2S_FAIL_ALLOCATIONS_FROM"] = str(fail_from)
    if counted is not None:
        env["L2S_ALLOCATION_REPORT"] = counted
        env["L2S_MARKED_OPENS"] = "config.tml,traffic.log"
    result, _ = run_in(work, [program] + ARGS + (["--json"] if as_json else []), env=env, timeout=60)
    if as_json:
        lines = as_lines(result.stdout)
        result.stdout = lines if lines is not None else b"no JSON object: " + result.stdout
    return result


def spread(last, marks):
    """The first allocations one by one, where the run starts and its texts are made, and those around
    the opening of the configuration and of the log, then a spread that thins out towards the last
    allocation and goes well past it: with several threads, a run takes a varying number of blocks, and
    so of allocations, before it ends."""
    points = set(range(1, 25))
    for mark in marks.values():
        points.update(range(max(mark - 3, 1), mark + 12))
    n = 25.0
    while n < last * 2:
        points.add(int(n))
        n *= 1.12
    points.update({last, last + 1, last * 3})
    return sorted(points)


def stage_of(n, marks):
    """Where allocation n falls: before the configuration is opened, while it is read, or from the
    making of the log's source (the allocation before the log is opened) on."""
    if n <= marks["config.tml"]:
        return "starting"
    if n < marks["traffic.log"]:
        return "configuration"
    return "log"


def sweep(program, shim, root, log, threads, config=True, console=False, only=False, log_fault=False, as_json=False,
          settings=None):
    """The spread for one log at one thread count; `config` False: the configuration is missing;
    `console`: the lines for a person are written on standard error too, and are not checked; `only`:
    the N-th allocation alone fails; `log_fault`: the log has a fault of its own, which comes before the
    configuration's (so that memory that ran out for a moment while the configuration was read is not
    what the run ends with)."""
    problems = []
    clean = fresh(root, f"clean-{threads}", log)
    if not config:
        os.remove(os.path.join(clean, "config.tml"))
    inputs = sorted(os.listdir(clean))
    counted = os.path.join(root, "allocations")
    whole = run(program, shim, clean, threads, counted=counted, console=console, as_json=as_json, settings=settings)
    with open(counted, encoding="ascii") as f:
        report_lines = f.read().splitlines()
    last = int(report_lines[0])
    marks = {name: int(count) for name, count in (line.split() for line in report_lines[1:])}
    if sorted(marks) != ["config.tml", "traffic.log"]:
        return [f"{threads} threads: the shim saw the opens of {sorted(marks)}"]
    expected = sorted(data for _, data in outputs(clean).values())
    complete = whole.returncode == 0
    if (whole.stderr and not console) or not (LISTING.fullmatch(whole.stdout) and len(expected) == 2 if complete else whole.returncode == 1):
        return [f"{threads} threads: the run with all its memory: {whole.returncode} {whole.stdout!r} {whole.stderr!r}"]
    shutil.rmtree(clean)

    seen = {"as with memory": 0, "starting": 0, "configuration": 0, "log": 0}
    for n in spread(last, marks):
        work = fresh(root, f"t{threads}-n{n}", log)
        if not config:
            os.remove(os.path.join(work, "config.tml"))
        result = run(program, shim, work, threads, fail_from=n, console=console, only=only, as_json=as_json,
                     settings=settings)
        where = f"{threads} threads, allocation {n} failing{' alone' if only else ' and all after it'}"
        stage = stage_of(n, marks)
        left = sorted(os.listdir(work))
        files = sorted(data for _, data in outputs(work).values())
        said = OUT_OF_MEMORY.fullmatch(result.stdout)
        if result.returncode < 0:
            problems.append(f"{where}: ended by signal {-result.returncode}, stderr {result.stderr[:200]!r}, left {left}")
        elif result.stderr and not console:
            problems.append(f"{where}: wrote {result.stderr[:200]!r} on standard error")
        elif complete and result.returncode == 0 and LISTING.fullmatch(result.stdout) and files == expected and not leftovers(work):
            seen["as with memory"] += 1
            if not only and stage != "log":
                problems.append(f"{where}: memory ran out while {stage}, and the run ended as with all of it")
        elif not complete and result.returncode == 1 and result.stdout == whole.stdout and left == inputs:
            seen["as with memory"] += 1
            if not only and stage != "log":
                problems.append(f"{where}: memory ran out while {stage}, and the run ended as with all of it")
        elif result.returncode == 1 and said and left == inputs:
            kind = said.group(1)
            told = "starting" if kind == b"starting" else "configuration" if b"config" in kind else "log"
            seen[told] += 1
            # The console's texts for the configuration take memory after it is loaded: running out
            # there leaves them out, and the log's source is the next to need memory.
            if told != stage and not (console and stage == "configuration" and told == "log"):
                problems.append(f"{where}: memory ran out while {stage}, and the run said {result.stdout!r}")
            if said.group(2) is not None and int(said.group(2)) > RECORDS:
                problems.append(f"{where}: {said.group(2)} records read, of {RECORDS}")
        else:
            problems.append(f"{where}: status {result.returncode}, stdout {result.stdout[:200]!r}, left {left}")
        shutil.rmtree(work)
    print(f"{threads} threads{'' if config else ', no configuration'}{', console on' if console else ''}{', tiny sizes' if settings else ''}"
          f"{', one allocation failing' if only else ''}{', --json' if as_json else ''}: {last} allocations without a limit, the configuration "
          f"opened after {marks['config.tml']}, the log after {marks['traffic.log']}; " +
          ", ".join(f"{v} {k}" for k, v in seen.items()))
    wanted = ["as with memory", "starting", "log"] + ([] if only and log_fault else ["configuration"])
    if any(seen[stage] == 0 for stage in wanted):
        problems.append(f"{threads} threads: the spread missed a stage or the run's own end: {seen}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--sanitized", action="store_true", help="the program carries a sanitizer")
    parser.add_argument("--libcxx", action="store_true",
                        help="the program runs on libc++, whose reserve for exceptions thrown when no memory is "
                             "left holds only a few: threads that run out together end the process")
    opts = parser.parse_args()
    if opts.sanitized:
        print("skipped: the sanitizers bring allocators of their own")
        return SKIP
    root = tempfile.mkdtemp(prefix="l2s-memory-")
    try:
        program, shim = os.path.abspath(opts.program), os.path.abspath(opts.shim)
        log = sweep_log()
        lines = log.splitlines(keepends=True)
        malformed = "".join(lines[:len(lines) // 2] + ["a,line,of,four fields\n"] + lines[len(lines) // 2:])
        problems = []
        counts = (1,) if opts.libcxx else (1, 8)
        if opts.libcxx:
            print("libc++: one thread only; with several, their exceptions outgrow libc++'s reserve for them")
        for threads in counts:
            for only in (False, True):
                problems += sweep(program, shim, root, log, threads, only=only)
                problems += sweep(program, shim, root, malformed, threads, only=only, log_fault=True)
                problems += sweep(program, shim, root, log, threads, config=False, only=only)
        # The explanations for a person take memory of their own: without it they are left out.
        problems += sweep(program, shim, root, malformed, 1, console=True, log_fault=True)
        problems += sweep(program, shim, root, log, 1, config=False, console=True)
        # With the scheduler's sizes made tiny, memory runs out in every way the rows have.
        if not opts.libcxx:
            problems += sweep(program, shim, root, carried_log(), 8, settings=SCHEDULER_SIZES)
        # The JSON object in place of the last lines needs no memory either.
        problems += sweep(program, shim, root, log, 1, as_json=True)
        problems += sweep(program, shim, root, malformed, 1, as_json=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
