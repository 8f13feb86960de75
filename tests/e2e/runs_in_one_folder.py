#!/usr/bin/env python3
"""Runs log2scenario several times in one folder, three times in a loop and twice at once, as batch
conversion does, and checks that no run loses another's files: every run succeeds and prints its own two
names, every name carries a timestamp of its own, and every file is complete (the files of a run alone).
Runs of one second find their names taken and name their files with a later second."""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))
from run_fixture import report  # noqa: E402

SUMMARY = re.compile(rb"Exported the following files\.\n\n- (CALDERONIX_Scenario_(\d{14})\.csv)\n- (result_\2\.txt)\n")
INPUTS = ("traffic.log", "config.tml")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--examples", required=True)
    opts = parser.parse_args()
    command = shlex.split(opts.emulator) + [os.path.abspath(opts.program), "-f", "traffic.log"]
    env = {k: v for k, v in os.environ.items() if k != "LOG2SCENARIO_CONSOLE"}
    root = tempfile.mkdtemp(prefix="l2s-runs-")
    problems = []
    try:
        def fresh(name):
            work = os.path.join(root, name)
            os.makedirs(work)
            for f in INPUTS:
                shutil.copyfile(os.path.join(opts.examples, f), os.path.join(work, f))
            return work

        alone = fresh("alone")
        subprocess.run(command, cwd=alone, env=env, capture_output=True, check=True)
        by_kind = {name.split("_")[0]: open(os.path.join(alone, name), "rb").read()
                   for name in os.listdir(alone) if name not in INPUTS}

        work = fresh("together")
        results = [subprocess.run(command, cwd=work, env=env, capture_output=True, stdin=subprocess.DEVNULL)
                   for _ in range(3)]
        at_once = [subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    stdin=subprocess.DEVNULL) for _ in range(2)]
        for p in at_once:
            out, err = p.communicate()
            results.append(subprocess.CompletedProcess(p.args, p.returncode, out, err))

        printed = []
        for n, r in enumerate(results, 1):
            m = SUMMARY.fullmatch(r.stdout)
            if r.returncode != 0 or not m or r.stderr:
                problems.append(f"run {n}: status {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr!r}")
                continue
            printed += [m.group(1).decode(), m.group(3).decode()]
            print(f"run {n}: {m.group(2).decode()}")
        stamps = [re.search(r"\d{14}", name).group(0) for name in printed[::2]]
        if len(set(stamps)) != len(stamps):
            problems.append(f"runs share a timestamp: {stamps}")
        left = sorted(name for name in os.listdir(work) if name not in INPUTS)
        if left != sorted(printed):
            problems.append(f"the folder holds {left}, the runs printed {sorted(printed)}")
        for name in printed:
            path = os.path.join(work, name)
            if os.path.exists(path) and open(path, "rb").read() != by_kind[name.split("_")[0]]:
                problems.append(f"{name} differs from the file of a run alone")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
