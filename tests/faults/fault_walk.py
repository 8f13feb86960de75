#!/usr/bin/env python3
"""Walks an injected I/O fault over every file operation of one small run of log2scenario.

First the run is made without a fault, through the preloaded shim, which lists the run's file
operations. Then the run is repeated once for each operation N, with operation N made to fail, and
each outcome is checked:
  - a failed close of an input (the log or the configuration) is no failure: the run succeeds exactly
    as without the fault;
  - every other fault ends the run with exactly one line "OP NAME: DESCRIPTION" on standard output,
    naming the operation and the file that failed (an output by its final name), exit status 1, nothing
    on standard error and no summary; no descriptor is left open;
  - whatever failed, no temporary file remains and every output under its final name is complete: the
    output that failed is absent, a fault in the skip report leaves the scenario file in place, and a
    fault in the scenario file leaves no skip report either, though the skip report moves first.

The walk is made three times: with the move that refuses to replace (renameat2), on a file system that
refuses its flag (a link, then the unlink), and on one without links either (a look, then rename). With
the first two it is made once more with the scenario file's move finding its name taken, as when another
run takes it between the two moves: the skip report gives its name back, and both try the next second;
the faults are walked over the operations from there on. (Where a look comes before the rename, a name
taken is found by the look, which the shim does not see; the giving back is the same code.)
"""

import argparse
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile

from run_fixture import INPUTS, OUTPUT, PARTIAL, final_name, fresh, leftovers, name_pattern, outputs, report, shim_env


# The file systems the walk stands for, by the shim's settings.
FILE_SYSTEMS = {  # name: settings, whether a move can find its name taken
    "refusing rename": ({}, True),
    "links": ({"L2S_NO_NOREPLACE": 1}, True),
    "look, then rename": ({"L2S_NO_NOREPLACE": 1, "L2S_NO_LINKS": 1}, False),
}


def run(program, shim, work, fault_at=None, settings=None):
    listing = os.path.join(work, "..", "report.txt")
    env = shim_env(shim, L2S_FAULT_REPORT=listing, L2S_FAULT_AT=fault_at, **(settings or {}))
    result = subprocess.run([program, "-f", "traffic.log", "-c", "config.tml"], cwd=work, env=env,
                            capture_output=True, stdin=subprocess.DEVNULL)
    operations, still_open = [], []
    with open(listing, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("OPEN "):
                still_open.append(line[5:])
                continue
            _, op, rest = line.split(" ", 2)
            failed = rest.endswith(" FAILED")
            operations.append((op, rest[:-7] if failed else rest, failed))
    os.remove(listing)
    return result, operations, still_open


def check_clean(label, clean, operations, still_open, work, clean_files, problems):
    """Whether the run without a fault succeeded; its problems go to `problems`."""
    if clean.returncode != 0 or not clean.stdout.startswith(b"Exported the following files.\n\n"):
        problems.append(f"{label}: the run without a fault did not succeed: {clean.returncode} {clean.stdout!r} "
                        f"{clean.stderr!r}")
        return False
    if still_open:
        problems.append(f"{label}: without a fault, files left open: {still_open}")
    if "CALDERONIX" not in clean_files or clean_files.get("result", (None, b""))[1].count(b"\n") != 1:
        problems.append(f"{label}: the clean run should leave a scenario file and one skip notice: {clean_files}")
    if leftovers(work):
        problems.append(f"{label}: without a fault, temporary files remain: {leftovers(work)}")
    kinds = {(op, "output" if PARTIAL.fullmatch(path) else "input") for op, path, _ in operations}
    wanted = {(op, "output") for op in ("open", "write", "close", "rename")} | {("open", "input"), ("read", "input"), ("close", "input")}
    if not wanted <= kinds:
        problems.append(f"{label}: the run lacks some kinds of file operation: {sorted(wanted - kinds)}")
    print(f"{label}: {len(operations)} file operations in the run:")
    for n, (op, path, _) in enumerate(operations, 1):
        print(f"  {n:3} {op} {path}")
    return True


def check_fault(where, result, ops, still_open, work, clean_files, problems):
    """Checks the outcome of a run with one operation made to fail."""
    failed = [(op, path) for op, path, f in ops if f]
    out, err = result.stdout.decode("utf-8", "surrogateescape"), result.stderr
    files = outputs(work)
    if len(failed) != 1:
        problems.append(f"{where}: the shim made {len(failed)} operations fail")
        return
    op, path = failed[0]
    path = final_name(path)
    if still_open:
        problems.append(f"{where} ({op} {path}): files left open at exit: {still_open}")
    if leftovers(work):
        problems.append(f"{where} ({op} {path}): temporary files remain: {leftovers(work)}")
    for kind, (name, data) in files.items():
        if data != clean_files[kind][1]:
            problems.append(f"{where} ({op} {path}): {name} holds part of its content")
    if op == "close" and path in INPUTS:
        # Closing a file that was read completely needs nothing more: the run goes on.
        same = result.returncode == 0 and err == b"" and out.startswith("Exported the following files.\n\n")
        same = same and {k: v[1] for k, v in files.items()} == {k: v[1] for k, v in clean_files.items()}
        if not same:
            problems.append(f"{where} ({op} {path}): expected the clean run's outcome, got "
                            f"{result.returncode} {out!r} {err!r}")
        print(f"  {where} {op} {path}: ignored, run complete")
        return
    code = errno.ENOSPC if op == "write" else errno.EIO
    expected = f"{op} {path}: {os.strerror(code)}\n"
    if not re.fullmatch(re.escape(f"{op} ") + name_pattern(path) + re.escape(f": {os.strerror(code)}\n"), out) \
            or result.returncode != 1 or err != b"":
        problems.append(f"{where} ({op} {path}): expected {expected!r} and status 1, got "
                        f"status {result.returncode}, stdout {out!r}, stderr {err!r}")
    if path in INPUTS and files:
        problems.append(f"{where} ({op} {path}): output files exist after an input failed: {sorted(files)}")
    failed_kind = path.split("_")[0]
    if path not in INPUTS and failed_kind in files:
        problems.append(f"{where} ({op} {path}): the output that failed has its final name")
    # The scenario file stays when only the skip report fails; the skip report never stays without it.
    if failed_kind == "result" and "CALDERONIX" not in files:
        problems.append(f"{where} ({op} {path}): the complete scenario file is gone")
    if failed_kind == "CALDERONIX" and "result" in files:
        problems.append(f"{where} ({op} {path}): the skip report stays without its scenario file")
    print(f"  {where} {op} {path}: {out.rstrip()}")


def folder(root, label, what):
    return fresh(root, re.sub(r"\W+", "-", f"{label}-{what}"))


def walk(program, shim, root, label, settings, with_taken_name, problems):
    work = folder(root, label, "clean")
    clean, operations, still_open = run(program, shim, work, settings=settings)
    clean_files = outputs(work)
    if not check_clean(label, clean, operations, still_open, work, clean_files, problems):
        return
    for n in range(1, len(operations) + 1):
        work = folder(root, label, f"fault-{n}")
        result, ops, still_open = run(program, shim, work, n, settings)
        check_fault(f"{label}, fault at {n}:", result, ops, still_open, work, clean_files, problems)

    if not with_taken_name:
        return
    # The scenario file's move, the last move of the run, finds its name taken.
    taken_at = max(n for n, (op, path, _) in enumerate(operations, 1) if op == "rename")
    taken = dict(settings, L2S_TAKEN_AT=taken_at)
    label = f"{label}, name taken at {taken_at}"
    work = folder(root, label, "clean")
    clean, operations, still_open = run(program, shim, work, settings=taken)
    if not check_clean(label, clean, operations, still_open, work, outputs(work), problems):
        return
    for n in range(taken_at + 1, len(operations) + 1):
        work = folder(root, label, f"fault-{n}")
        result, ops, still_open = run(program, shim, work, n, taken)
        check_fault(f"{label}, fault at {n}:", result, ops, still_open, work, clean_files, problems)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    opts = parser.parse_args()
    program, shim = os.path.abspath(opts.program), os.path.abspath(opts.shim)
    root = tempfile.mkdtemp(prefix="l2s-faults-")
    problems = []
    try:
        for label, (settings, with_taken_name) in FILE_SYSTEMS.items():
            walk(program, shim, root, label, settings, with_taken_name, problems)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
