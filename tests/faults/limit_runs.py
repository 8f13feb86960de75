#!/usr/bin/env python3
"""Runs under the limits users set and with logs that change under a run (Linux):

changing-log          a log cut short while it is read (at a line boundary, to nothing; at 1 and 8
                      threads) fails with its message and leaves nothing; a log that grows while it is
                      read is read to its new end; a FIFO whose writer comes late, as the log and as the
                      configuration, is waited for and the terminal told so
threads               the threads a run starts: the processors it may run on (taskset), -j over the
                      variable, an invalid -j value; -j 1 and -j 8 give the same bytes
address-space-limit   ulimit -v from 64 MiB to 1 GiB at 1 and 8 threads, on a benchmark log and one whose
                      records fan out: the run finishes with the bytes of a run without the limit, or says
                      that memory ran out and leaves nothing; never a signal; from 200 MiB up it finishes
container-limit       the same in a cgroup limited to 16, 32 and 64 MiB, at 8 threads, on the fan-out log;
                      skipped where the test cannot make a cgroup

A read of the log waits where the test needs it to (the preloaded read_pause_shim), so that the log is
changed at a known moment of the run.
"""

import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from run_fixture import fresh, large_log, outputs, report

SKIP = 77
MiB = 1 << 20
SECOND_BLOCK_READ = MiB - 4096
LISTING = re.compile(rb"Exported the following files\.\n\n- CALDERONIX_Scenario_\d{14}\.csv\n- result_\d{14}\.txt\n")
OUT_OF_MEMORY = re.compile(rb"Out of memory while (reading traffic\.log: \d+ records read|reading config\.tml)\.\n")


def base_env(threads=None, console=False):
    env = dict(os.environ)
    for name in ("LOG2SCENARIO_THREADS", "LOG2SCENARIO_CONSOLE", "LD_PRELOAD"):
        env.pop(name, None)
    if threads is not None:
        env["LOG2SCENARIO_THREADS"] = str(threads)
    if console:
        env["LOG2SCENARIO_CONSOLE"] = "on"
    return env


def paused_env(env, shim, marker, offset):
    """`env` with the pause shim preloaded, holding the read of traffic.log at `offset` until `marker` is
    removed; a program built with AddressSanitizer is told to let the shim come before its runtime."""
    asan = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    return dict(env, LD_PRELOAD=shim, ASAN_OPTIONS=asan, L2S_PAUSE_READ_OF="traffic.log", L2S_PAUSE_MARKER=marker,
                L2S_PAUSE_AT_OFFSET=str(offset))


def output_bytes(work):
    return sorted(data for _, data in outputs(work).values())


class Paused:
    """A run whose read of traffic.log at `offset` waits until `release` is called."""

    def __init__(self, program, shim, work, args, env, offset=0):
        self.marker = os.path.join(work, "..", os.path.basename(work) + ".paused")
        env = paused_env(env, shim, self.marker, offset)
        self.process = subprocess.Popen([program] + args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait_for_pause(self):
        for _ in range(1000):
            if os.path.exists(self.marker) or self.process.poll() is not None:
                return os.path.exists(self.marker)
            time.sleep(0.01)
        return False

    def tasks(self):
        return len(os.listdir(f"/proc/{self.process.pid}/task"))

    def release(self):
        if os.path.exists(self.marker):
            os.remove(self.marker)
        out, err = self.process.communicate(timeout=120)
        return self.process.returncode, out, err


def changing_log(program, shim, root):
    problems = []
    log = large_log(30000)  # four blocks of the reader
    lines = log.encode().splitlines(keepends=True)
    half = sum(len(line) for line in lines[:len(lines) // 2])
    args = ["-f", "traffic.log", "-c", "config.tml"]
    for threads in (1, 8):
        for cut, size in (("to a line boundary", half), ("to nothing", 0)):
            work = fresh(root, f"cut-{threads}-{size}", log)
            inputs = sorted(os.listdir(work))
            # The second block's read waits (it begins on the page before the block's nominal start);
            # the first has been read by then at one thread.
            run = Paused(program, shim, work, args, base_env(threads), offset=SECOND_BLOCK_READ)
            if not run.wait_for_pause():
                problems.append(f"{threads} threads, cut {cut}: the read never waited")
            os.truncate(os.path.join(work, "traffic.log"), size)
            status, out, err = run.release()
            where = f"{threads} threads, log cut {cut} while read"
            if status != 1 or out != b"read traffic.log: the file shrank while it was read\n" or err:
                problems.append(f"{where}: status {status}, stdout {out!r}, stderr {err[:200]!r}")
            if sorted(os.listdir(work)) != inputs:
                problems.append(f"{where}: left {sorted(set(os.listdir(work)) - set(inputs))}")
        # For a script, a log that shrank is a failure of the log, for a run and for a check.
        for more in (["--json"], ["--json", "--check"]):
            work = fresh(root, f"cut-json-{threads}-{len(more)}", log)
            run = Paused(program, shim, work, args + more, base_env(threads), offset=SECOND_BLOCK_READ)
            if not run.wait_for_pause():
                problems.append(f"{threads} threads, {more}: the read never waited")
            os.truncate(os.path.join(work, "traffic.log"), 0)
            status, out, err = run.release()
            try:
                outcome = json.loads(out)
            except ValueError:
                outcome = {}
            if status != 1 or outcome.get("kind") != "log" or "shrank" not in outcome.get("message", ""):
                problems.append(f"{threads} threads, log cut while read, {more}: status {status}, stdout {out!r}")

    # Grown while read: read to its new end, as a run of the grown log.
    more = large_log(1000).replace("rule-", "later-rule-")
    work = fresh(root, "grown", log)
    run = Paused(program, shim, work, args, base_env(1), offset=SECOND_BLOCK_READ)
    if not run.wait_for_pause():
        problems.append("grown log: the read never waited")
    with open(os.path.join(work, "traffic.log"), "a", encoding="utf-8") as f:
        f.write(more)
    status, out, err = run.release()
    reference = fresh(root, "grown-reference", log + more)
    whole = subprocess.run([program] + args, cwd=reference, env=base_env(1), capture_output=True)
    if status != 0 or not LISTING.fullmatch(out) or output_bytes(work) != output_bytes(reference) or whole.returncode:
        problems.append(f"log grown while read: status {status}, stdout {out!r}, the outputs "
                        f"{'equal' if output_bytes(work) == output_bytes(reference) else 'differ from'} those of the grown log")

    # A FIFO whose writer comes after two seconds, as the log and as the configuration.
    for which in ("traffic.log", "config.tml"):
        work = fresh(root, f"fifo-{which}", log if which == "config.tml" else "")
        path = os.path.join(work, which)
        with open(path, "rb") as f:
            content = f.read() if which == "config.tml" else log.encode()
        os.remove(path)
        os.mkfifo(path)

        def write_late():
            time.sleep(2)
            with open(path, "wb") as f:
                f.write(content)

        writer = threading.Thread(target=write_late)
        writer.start()
        result = subprocess.run([program] + args, cwd=work, env=base_env(2, console=True), capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        writer.join()
        told = f"waiting for data on {which}\n".encode()
        if result.returncode != 0 or not LISTING.fullmatch(result.stdout) or told not in result.stderr:
            problems.append(f"a FIFO as {which} with a late writer: status {result.returncode}, "
                            f"stdout {result.stdout!r}, stderr {result.stderr[:300]!r}")
        # Without a terminal nothing is said, and a writer at once is not waited for.
        os.remove(path)
        os.mkfifo(path)
        writer = threading.Thread(target=lambda: open(path, "wb").write(content))
        writer.start()
        for name in os.listdir(work):
            if name.startswith(("CALDERONIX_", "result_")):
                os.remove(os.path.join(work, name))
        result = subprocess.run([program] + args, cwd=work, env=base_env(2), capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        writer.join()
        if result.returncode != 0 or result.stderr:
            problems.append(f"a FIFO as {which}, no terminal: status {result.returncode}, stderr {result.stderr!r}")
    return problems


def thread_counts(program, shim, root):
    """While the first block's read waits, no worker can have reached the log's end: the log has more
    blocks (eighteen) than eight workers may take ahead of the first (two each)."""
    problems = []
    log = large_log(90000)
    args = ["-f", "traffic.log", "-c", "config.tml"]
    allowed = sorted(os.sched_getaffinity(0))
    if shutil.which("taskset") is None or len(allowed) < 2:
        print("the processors' count left out: no taskset, or fewer than 2 processors")
        cases = []
    else:
        two = ",".join(str(cpu) for cpu in allowed[:2])
        cases = [(["taskset", "-c", two], [], None, 2, "under taskset -c " + two)]
    cases += [
        ([], ["-j", "3"], "5", 3, "-j 3 over LOG2SCENARIO_THREADS=5"),
        ([], ["--threads=1"], None, 1, "--threads=1"),
        ([], [], "4", 4, "LOG2SCENARIO_THREADS=4"),
    ]
    # A CPU quota of half a processor less than the process may run on, where a cgroup can be made: it
    # rounds up to one processor less.
    quota_processors = max(len(allowed) - 1, 1)
    quota = quota_processors * 100000 - 50000
    quota_group, quota_setting = make_cgroup(f"l2s-cpu-{os.getpid()}", "cpu", "cpu.max", "cpu.cfs_quota_us")
    in_quota = None
    if quota_group is None:
        print("the CPU quota left out: no cgroup with a cpu controller can be made here")
    else:
        with open(os.path.join(quota_group, quota_setting), "w", encoding="ascii") as f:
            f.write(f"{quota} 100000" if quota_setting == "cpu.max" else str(quota))
        if quota_setting == "cpu.cfs_quota_us":
            with open(os.path.join(quota_group, "cpu.cfs_period_us"), "w", encoding="ascii") as f:
                f.write("100000")

        def in_quota():
            with open(os.path.join(quota_group, "cgroup.procs"), "w", encoding="ascii") as f:
                f.write(str(os.getpid()))

        cases.append(([], [], None, quota_processors, f"a CPU quota of {quota / 100000} processors"))
    try:
        problems += count_threads(program, shim, root, log, args, cases, in_quota)
    finally:
        if quota_group is not None:
            os.rmdir(quota_group)

    return problems + thread_bytes_and_faults(program, root, log, args)


def count_threads(program, shim, root, log, args, cases, in_quota):
    """Each case's run, its first block's read held, and the number of its threads."""
    problems = []
    for prefix, options, variable, wanted, what in cases:
        work = fresh(root, f"threads-{wanted}-{len(options)}-{len(what)}", log)
        marker = os.path.join(root, f"pause-{wanted}-{len(options)}-{len(what)}")
        env = paused_env(base_env(variable), shim, marker, 0)
        process = subprocess.Popen(prefix + [program] + options + args, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=in_quota if what.startswith("a CPU quota") else None)
        for _ in range(1000):
            if os.path.exists(marker) or process.poll() is not None:
                break
            time.sleep(0.01)
        time.sleep(0.3)  # every worker has started by the time the first block's read waits; let them be
        tasks = len(os.listdir(f"/proc/{process.pid}/task")) if process.poll() is None else None
        if os.path.exists(marker):
            os.remove(marker)
        out, _ = process.communicate(timeout=120)
        # A log file is read by the workers themselves: the process's threads are the workers.
        if tasks != wanted or process.returncode != 0:
            problems.append(f"{what}: {tasks} threads, status {process.returncode}, stdout {out!r}")
    return problems


def thread_bytes_and_faults(program, root, log, args):
    """The same bytes whatever the count; an invalid -j value."""
    problems = []
    got = {}
    for threads in ("1", "8"):
        work = fresh(root, f"bytes-{threads}", log)
        result = subprocess.run([program, "-j", threads] + args, cwd=work, env=base_env(), capture_output=True)
        got[threads] = (result.returncode, output_bytes(work))
    if got["1"] != got["8"] or got["1"][0] != 0:
        problems.append("-j 1 and -j 8 gave different outputs")

    # An invalid value is a fault of the command line: status 2, the usage text, nothing read.
    for value in ("0", "65", "two", "-1"):
        work = fresh(root, f"bad-j-{value}", log)
        result = subprocess.run([program, "-j", value] + args, cwd=work, env=base_env(), capture_output=True)
        wanted = (f'invalid value "{value}" for flag -j: not a whole number from 1 to 64\nUsage of {program}:\n').encode()
        if result.returncode != 2 or result.stdout or not result.stderr.startswith(wanted) or len(os.listdir(work)) != 2:
            problems.append(f"-j {value}: status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr[:120]!r}")
    return problems


def bench_logs(loggen, root):
    """A log of the benchmark's kind (16 MiB: sixteen blocks, enough for eight threads) and one whose
    every record fans out into 100 rows (4 MiB, whose scenario file is about 100 MB)."""
    made = {}
    for name, options in (("bench", ["--size", "16M", "--interfaces", "4"]),
                          ("fan-out", ["--size", "4M", "--interfaces", "100", "--zones", "1", "--fan-out"])):
        folder = os.path.join(root, "case-" + name)
        subprocess.run([loggen, "--seed", "1", "--out", folder] + options, check=True, stdout=subprocess.DEVNULL)
        made[name] = folder
    return made


def limited_run(program, case, work, threads, before_exec):
    for name in ("traffic.log", "config.tml"):
        os.symlink(os.path.join(case, name), os.path.join(work, name))
    return subprocess.run([program, "-f", "traffic.log", "-c", "config.tml"], cwd=work, env=base_env(threads),
                          capture_output=True, stdin=subprocess.DEVNULL, preexec_fn=before_exec, timeout=600)


def judged(result, work, reference, where, must_finish):
    """The problems of one limited run: the reference's bytes, or memory's line and nothing left."""
    left = sorted(name for name in os.listdir(work) if name not in ("traffic.log", "config.tml"))
    if result.returncode < 0:
        return [f"{where}: ended by signal {-result.returncode}, left {left}"]
    if result.returncode == 0 and LISTING.fullmatch(result.stdout) and output_bytes(work) == reference:
        return []
    if result.returncode == 1 and OUT_OF_MEMORY.fullmatch(result.stdout) and not left and not result.stderr:
        return [f"{where}: ran out of memory ({result.stdout!r})"] if must_finish else []
    return [f"{where}: status {result.returncode}, stdout {result.stdout[:200]!r}, stderr {result.stderr[:200]!r}, left {left}"]


def references(program, cases, root):
    refs = {}
    for name, case in cases.items():
        work = os.path.join(root, f"reference-{name}")
        os.makedirs(work)
        result = limited_run(program, case, work, 8, None)
        if result.returncode != 0:
            raise RuntimeError(f"{name}: the run without a limit failed: {result.stdout!r}")
        refs[name] = output_bytes(work)
        shutil.rmtree(work)
    return refs


def address_space_limit(program, loggen, root):
    cases = bench_logs(loggen, root)
    refs = references(program, cases, root)
    problems, finished, out_of_memory = [], 0, 0
    for limit in (64, 100, 200, 400, 1024):
        for threads in (1, 8):
            for name, case in cases.items():
                work = os.path.join(root, f"as-{limit}-{threads}-{name}")
                os.makedirs(work)

                def before_exec(limit=limit):
                    resource.setrlimit(resource.RLIMIT_AS, (limit * MiB, limit * MiB))

                result = limited_run(program, case, work, threads, before_exec)
                found = judged(result, work, refs[name], f"ulimit -v {limit} MiB, {threads} threads, {name} log",
                               must_finish=limit >= 200)
                problems += found
                finished += result.returncode == 0
                out_of_memory += result.returncode == 1
                shutil.rmtree(work)
    print(f"address-space limits: {finished} runs finished, {out_of_memory} ran out of memory")
    return problems


def make_cgroup(root_name, controller="memory", v2_setting="memory.max", v1_setting="memory.limit_in_bytes"):
    """A fresh cgroup with the controller, v2 or v1, and the name of its setting, or nothing where none
    can be made."""
    with open("/proc/self/mountinfo", encoding="utf-8") as f:
        mounts = [line.split() for line in f]
    for fields in mounts:
        kind = fields[fields.index("-") + 1]
        options = fields[fields.index("-") + 3].split(",")
        if kind == "cgroup2":
            folder = os.path.join(fields[4], root_name)
            try:
                with open(os.path.join(fields[4], "cgroup.subtree_control"), encoding="ascii") as f:
                    if controller not in f.read().split():
                        continue
                os.mkdir(folder)
                return folder, v2_setting
            except OSError:
                continue
        if kind == "cgroup" and controller in options:
            folder = os.path.join(fields[4], root_name)
            try:
                os.mkdir(folder)
                return folder, v1_setting
            except OSError:
                continue
    return None, None


def container_limit(program, loggen, root):
    folder, setting = make_cgroup(f"l2s-test-{os.getpid()}")
    if folder is None:
        print("skipped: no cgroup with a memory controller can be made here (needs root and a writable cgroup)")
        return None
    problems = []
    try:
        cases = bench_logs(loggen, root)
        del cases["bench"]
        refs = references(program, cases, root)
        for limit in (16, 32, 64):
            # cgroup v1 keeps memory and swap together at least as high as memory alone: swap is let go
            # first, then held to the limit too where the system has it, so that nothing goes to swap.
            swap = os.path.join(folder, "memory.memsw.limit_in_bytes")
            has_swap = setting == "memory.limit_in_bytes" and os.path.exists(swap)
            try:
                if has_swap:
                    with open(swap, "w", encoding="ascii") as f:
                        f.write("-1")
                with open(os.path.join(folder, setting), "w", encoding="ascii") as f:
                    f.write(str(limit * MiB))
                if has_swap:
                    with open(swap, "w", encoding="ascii") as f:
                        f.write(str(limit * MiB))
            except OSError as e:
                print(f"skipped: the cgroup's memory limit cannot be set ({e})")
                return None

            def before_exec():
                with open(os.path.join(folder, "cgroup.procs"), "w", encoding="ascii") as f:
                    f.write(str(os.getpid()))

            for name, case in cases.items():
                work = os.path.join(root, f"cg-{limit}-{name}")
                os.makedirs(work)
                result = limited_run(program, case, work, 8, before_exec)
                problems += judged(result, work, refs[name], f"a cgroup of {limit} MiB, 8 threads, {name} log",
                                   must_finish=False)
                print(f"a cgroup of {limit} MiB, {name} log: status {result.returncode}, {result.stdout[:60]!r}")
                shutil.rmtree(work)
    finally:
        for _ in range(50):
            try:
                os.rmdir(folder)
                break
            except OSError:
                time.sleep(0.1)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--loggen")
    parser.add_argument("--sanitized", action="store_true", help="the program carries a sanitizer")
    parser.add_argument("kind", choices=["changing-log", "threads", "address-space-limit", "container-limit"])
    opts = parser.parse_args()
    program, shim = os.path.abspath(opts.program), os.path.abspath(opts.shim)
    if opts.kind in ("address-space-limit", "container-limit"):
        if opts.sanitized:
            print("skipped: the sanitizers reserve address space and memory of their own")
            return SKIP
        if not opts.loggen:
            print("skipped: the benchmark's generator is not built (LOG2SCENARIO_BENCH=ON builds it)")
            return SKIP
    root = tempfile.mkdtemp(prefix="l2s-limits-")
    try:
        if opts.kind == "changing-log":
            problems = changing_log(program, shim, root)
        elif opts.kind == "threads":
            problems = thread_counts(program, shim, root)
        elif opts.kind == "address-space-limit":
            problems = address_space_limit(program, os.path.abspath(opts.loggen), root)
        else:
            problems = container_limit(program, os.path.abspath(opts.loggen), root)
            if problems is None:
                return SKIP
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
