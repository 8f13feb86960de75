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
full-disk             a small file system with room for both outputs and a few pages more, the scenario
                      names of the next seconds taken: the run waits for a free second and exports
kept-scenario         only the skip report fails (a file-descriptor limit, a disk with room for the
                      scenario file alone): standard output gives the failure alone, --json names the kept
                      scenario file, a terminal is told its name
container-share       ten runs in one cgroup whose limit fits three, each started once the one before has
                      begun: each exports or says that memory ran out, none is killed; the same ten started
                      at one instant, and how many of them the kernel kills (told, not judged)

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
    # A CPU quota of one processor and a half, where a cgroup can be made and the process may run on two:
    # it rounds up to two (rounded down, it would give one; a quota that rounds either way to the same
    # count would not tell them apart).
    quota_processors = 2
    quota = 150000
    quota_group, quota_setting = (None, None) if len(allowed) < 2 else \
        make_cgroup(f"l2s-cpu-{os.getpid()}", "cpu", "cpu.max", "cpu.cfs_quota_us")
    in_quota = None
    if quota_group is None:
        print("the CPU quota left out: fewer than 2 processors, or no cgroup with a cpu controller can be made here")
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
    for value in ("65", "two", "-1", "0x1"):
        work = fresh(root, f"bad-j-{value}", log)
        result = subprocess.run([program, "-j", value] + args, cwd=work, env=base_env(), capture_output=True)
        wanted = (f'invalid value "{value}" for flag -j: not a whole number from 0 to 64\nUsage of {program}:\n').encode()
        if result.returncode != 2 or result.stdout or not result.stderr.startswith(wanted) or len(os.listdir(work)) != 2:
            problems.append(f"-j {value}: status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr[:120]!r}")
    return problems


def bench_logs(loggen, root, names=("bench", "fan-out")):
    """A log of the benchmark's kind (16 MiB: sixteen blocks, enough for eight threads) and one whose
    every record fans out into 100 rows (4 MiB, whose scenario file is about 100 MB), of those `names`."""
    made = {}
    for name, options in (("bench", ["--size", "16M", "--interfaces", "4"]),
                          ("fan-out", ["--size", "4M", "--interfaces", "100", "--zones", "1", "--fan-out"])):
        if name not in names:
            continue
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


def set_memory_limit(folder, setting, limit):
    """Holds the cgroup to `limit` bytes; False where the limit cannot be set. cgroup v1 keeps memory and
    swap together at least as high as memory alone: swap is let go first, then held to the limit too where
    the system has it, so that nothing goes to swap."""
    swap = os.path.join(folder, "memory.memsw.limit_in_bytes")
    has_swap = setting == "memory.limit_in_bytes" and os.path.exists(swap)
    try:
        if has_swap:
            with open(swap, "w", encoding="ascii") as f:
                f.write("-1")
        with open(os.path.join(folder, setting), "w", encoding="ascii") as f:
            f.write(str(limit))
        if has_swap:
            with open(swap, "w", encoding="ascii") as f:
                f.write(str(limit))
    except OSError as e:
        print(f"skipped: the cgroup's memory limit cannot be set ({e})")
        return False
    return True


def joining(folder):
    """What a child runs before the program: it joins the cgroup `folder`."""
    def before_exec():
        with open(os.path.join(folder, "cgroup.procs"), "w", encoding="ascii") as f:
            f.write(str(os.getpid()))
    return before_exec


def remove_cgroup(folder):
    for _ in range(50):
        try:
            os.rmdir(folder)
            return
        except OSError:
            time.sleep(0.1)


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
            if not set_memory_limit(folder, setting, limit * MiB):
                return None
            for name, case in cases.items():
                work = os.path.join(root, f"cg-{limit}-{name}")
                os.makedirs(work)
                result = limited_run(program, case, work, 8, joining(folder))
                problems += judged(result, work, refs[name], f"a cgroup of {limit} MiB, 8 threads, {name} log",
                                   must_finish=False)
                print(f"a cgroup of {limit} MiB, {name} log: status {result.returncode}, {result.stdout[:60]!r}")
                shutil.rmtree(work)
    finally:
        remove_cgroup(folder)
    return problems


SHARED_RUNS = 10
ONE_RUN_MiB = 24  # what one run of the fan-out log at -j 8 holds at its peak (resident), and a little more


def started_in(program, case, work, folder, env, gate=None):
    """A run of the fan-out log at -j 8 in the cgroup `folder`; with a `gate` (a FIFO) it waits in a shell
    until the gate opens, so that runs started one by one begin at one instant."""
    for name in ("traffic.log", "config.tml"):
        os.symlink(os.path.join(case, name), os.path.join(work, name))
    command = [program, "-j", "8", "-f", "traffic.log", "-c", "config.tml"]
    if gate:
        command = ["sh", "-c", 'cat "$0" >/dev/null && exec "$@"', gate] + command
    return subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=joining(folder))


def wait_for(marker, process):
    """Whether the run's read waits at its marker; False once it has ended."""
    for _ in range(1000):
        if os.path.exists(marker) or process.poll() is not None:
            return os.path.exists(marker)
        time.sleep(0.01)
    return False


def shared_runs(program, shim, case, root, folder, reference, label, staggered):
    """SHARED_RUNS runs in the cgroup, or all at one instant; the problems of each (killed by a signal, or
    neither the reference's bytes nor memory's line), and the counts of what became of them. Staggered,
    each run starts once the one before has begun its work: its read of the second block waits, the
    blocks after it holding their rows, until every run has been started."""
    runs, markers = [], []
    gate = None if staggered else os.path.join(root, "gate")
    if gate:
        os.mkfifo(gate)
    for n in range(SHARED_RUNS):
        work = os.path.join(root, f"{label}-{n}")
        os.makedirs(work)
        env = base_env()
        if staggered:
            markers.append(os.path.join(root, f"{label}-{n}.paused"))
            env = paused_env(env, shim, markers[-1], SECOND_BLOCK_READ)
        runs.append((work, started_in(program, case, work, folder, env, gate)))
        if staggered:
            wait_for(markers[-1], runs[-1][1])
    if gate:
        time.sleep(0.5)  # every shell is waiting at the gate by now
        with open(gate, "wb"):
            pass
        os.remove(gate)
    for marker in markers:
        if os.path.exists(marker):
            os.remove(marker)
    problems, counts = [], {"exported": 0, "out of memory": 0, "killed": 0, "other": 0}
    for n, (work, process) in enumerate(runs):
        out, err = process.communicate(timeout=600)
        result = subprocess.CompletedProcess(process.args, process.returncode, out, err)
        found = judged(result, work, reference, f"{label}, run {n + 1}", must_finish=False)
        problems += found
        counts["killed" if process.returncode < 0 else "exported" if process.returncode == 0 and not found
               else "out of memory" if not found else "other"] += 1
        shutil.rmtree(work)
    return problems, counts


def container_share(program, shim, loggen, root):
    """Runs that share a container each take what it has free when they start: ten runs in a limit that
    fits three, each started once the one before has begun, either export or say that memory ran out;
    none is killed. Ten started at one instant all see the same free memory: how many of them the kernel
    kills is told, not judged."""
    folder, setting = make_cgroup(f"l2s-share-{os.getpid()}")
    if folder is None:
        print("skipped: no cgroup with a memory controller can be made here (needs root and a writable cgroup)")
        return None
    try:
        case = bench_logs(loggen, root, ("fan-out",))["fan-out"]
        reference = references(program, {"fan-out": case}, root)["fan-out"]
        limit = 3 * ONE_RUN_MiB
        if not set_memory_limit(folder, setting, limit * MiB):
            return None
        where = f"{SHARED_RUNS} runs of the fan-out log at -j 8 in a cgroup of {limit} MiB"
        problems, counts = shared_runs(program, shim, case, root, folder, reference, "one after another", True)
        print(f"{where}, each started once the one before has begun: {counts}")
        _, together = shared_runs(program, shim, case, root, folder, reference, "at one instant", False)
        print(f"note: {where}, started at one instant: {together}")
    finally:
        remove_cgroup(folder)
    return problems


PAGE = 4096


def full_disk(program, root):
    """A file system with room for both outputs and a few pages more, the scenario names of the next
    seconds taken: the run waits for a free second without a copy of its skip report, and exports (in
    the current folder, and with -o)."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("skipped: a small file system cannot be mounted here (needs root and mount)")
        return None
    log = large_log(30000)  # every second record skipped: a skip report of about a megabyte
    reference = fresh(root, "disk-reference", log)
    if subprocess.run([program, "-f", "traffic.log", "-c", "config.tml"], cwd=reference, env=base_env(),
                      capture_output=True).returncode:
        return ["the run without a small disk failed"]
    made = outputs(reference)
    room = sum((len(data) + PAGE - 1) // PAGE * PAGE for _, data in made.values()) + 4 * PAGE
    inputs = [os.path.join(reference, name) for name in ("traffic.log", "config.tml")]
    problems = []
    for where in ("the current folder", "-o"):
        disk = os.path.join(root, "disk-" + where.replace(" ", "-"))
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={room}", "tmpfs", disk], capture_output=True)
        if mounted.returncode != 0:
            print(f"skipped: a small file system cannot be mounted here ({mounted.stderr.strip()!r})")
            return None
        try:
            first = int(time.time())
            taken = {f"CALDERONIX_Scenario_{time.strftime('%Y%m%d%H%M%S', time.gmtime(first + s))}.csv" for s in range(4)}
            for name in taken:
                open(os.path.join(disk, name), "wb").close()
            args = ["-f", inputs[0], "-c", inputs[1]] + (["-o", disk] if where == "-o" else [])
            result = subprocess.run([program] + args, cwd=disk if where != "-o" else root, capture_output=True,
                                    env=dict(base_env(), TZ="UTC"), stdin=subprocess.DEVNULL, timeout=120)
            listing = result.stdout.replace((disk + "/").encode(), b"")
            untouched = all(os.path.getsize(os.path.join(disk, name)) == 0 for name in taken)
            for name in taken:
                os.remove(os.path.join(disk, name))
            got = {kind: data for kind, (_, data) in outputs(disk).items()}
            expected = {kind: data for kind, (_, data) in made.items()}
            # It waited: its second comes after the names taken.
            second = re.search(rb"\d{14}", listing)
            waited = second is not None and "CALDERONIX_Scenario_" + second[0].decode() + ".csv" > max(taken)
            if (result.returncode != 0 or not LISTING.fullmatch(listing) or result.stderr or not untouched
                    or got != expected or not waited):
                problems.append(f"a disk with room for the outputs and {4 * PAGE} bytes more, {where}, the next "
                                f"seconds' scenario names taken: status {result.returncode}, stdout "
                                f"{result.stdout!r}, stderr {result.stderr[:200]!r}, outputs {sorted(got)} "
                                f"{'as' if got == expected else 'unlike'} without a small disk, the taken names "
                                f"untouched: {untouched}, waited past them: {waited}")
            print(f"a nearly full disk, {where}, names taken: status {result.returncode}, {listing[:90]!r}")
        finally:
            subprocess.run(["umount", disk], check=False)
    return problems


def mounted_disk(folder, size):
    """A tmpfs of `size` bytes mounted on `folder`; False where none can be mounted (no root, no mount)."""
    os.makedirs(folder)
    if os.geteuid() != 0 or shutil.which("mount") is None:
        return False
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                          capture_output=True).returncode == 0


KEPT = re.compile(rb'\{"outcome":"failed","kind":"output","message":"(?P<message>[^"]*)","log":"[^"]*",'
                  rb'"config":"[^"]*","ignored_words":\[\],"scenario_file":"(?P<kept>[^"]*)","skip_report":null,"seconds":[0-9.]+\}\n')


def kept_scenario(program, root, sanitized=False):
    """Only the skip report fails (too few file descriptors for it; a disk with room for the scenario
    file alone): the complete scenario file stays, standard output gives the failure alone, --json names
    the file in scenario_file and a terminal is told its name."""
    reference = fresh(root, "kept-reference")
    subprocess.run([program, "-f", "traffic.log", "-c", "config.tml"], cwd=reference, env=base_env(), capture_output=True)
    scenario = outputs(reference)["CALDERONIX"][1]
    ways = []
    if sanitized:
        # The sanitizers' own checks open descriptors (a vptr check tests memory through a pipe), and
        # with none left they report faults that are not there.
        print("too few file descriptors left out: a sanitized program needs descriptors of its own")
    else:
        ways.append(("too few file descriptors", None, lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (6, 6)),
                     "open", "Too many open files"))
    disk = os.path.join(root, "kept-disk")
    # The small log's two outputs take a page each: the skip report, written last, finds no room.
    if mounted_disk(disk, PAGE):
        ways.append(("room for the scenario file alone", disk, None, "write", "No space left on device"))
    else:
        print("room for the scenario file alone left out: a small file system cannot be mounted here")
    problems = []
    try:
        for what, folder, before_exec, op, description in ways:
            for form in ("plain", "--json", "terminal"):
                work = folder or os.path.join(root, f"kept-{form}")
                os.makedirs(work, exist_ok=True)
                inputs = [os.path.join(reference, name) for name in ("traffic.log", "config.tml")]
                result = subprocess.run([program, "-f", inputs[0], "-c", inputs[1]] +
                                        (["--json"] if form == "--json" else []), cwd=work,
                                        env=base_env(console=form == "terminal"), capture_output=True,
                                        stdin=subprocess.DEVNULL, preexec_fn=before_exec, timeout=60)
                made = outputs(work)
                kept = made.get("CALDERONIX", ("", b""))[0]
                line = re.compile(f"{op} result_\\d{{14}}\\.txt: {description}".encode())
                where = f"{what}, {form}: status {result.returncode}, stdout {result.stdout!r}, outputs {sorted(made)}"
                print(where)
                if result.returncode != 1 or sorted(made) != ["CALDERONIX"] or made["CALDERONIX"][1] != scenario:
                    problems.append(where)
                elif form == "--json":
                    m = KEPT.fullmatch(result.stdout)
                    if not m or m["kept"].decode() != kept or not line.fullmatch(m["message"]):
                        problems.append(f"{where}: --json does not name the kept scenario file")
                elif not line.fullmatch(result.stdout.rstrip(b"\n")) or result.stdout.count(b"\n") != 1:
                    problems.append(f"{where}: standard output is not the failure's one line")
                told = f"The complete scenario file is kept as {kept}; the skip report is not.\n".encode()
                if (told in result.stderr) != (form == "terminal"):
                    problems.append(f"{where}: the terminal {'is not' if form == 'terminal' else 'is'} told the name: "
                                    f"{result.stderr!r}")
                for name in os.listdir(work):
                    if name.startswith("CALDERONIX_"):
                        os.remove(os.path.join(work, name))
    finally:
        if len(ways) > 1:
            subprocess.run(["umount", disk], check=False)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--loggen")
    parser.add_argument("--sanitized", action="store_true", help="the program carries a sanitizer")
    parser.add_argument("kind", choices=["changing-log", "threads", "address-space-limit", "container-limit",
                                         "container-share", "full-disk", "kept-scenario"])
    opts = parser.parse_args()
    program, shim = os.path.abspath(opts.program), os.path.abspath(opts.shim)
    if opts.kind in ("address-space-limit", "container-limit", "container-share"):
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
        elif opts.kind == "container-limit":
            problems = container_limit(program, os.path.abspath(opts.loggen), root)
        elif opts.kind == "container-share":
            problems = container_share(program, shim, os.path.abspath(opts.loggen), root)
        elif opts.kind == "full-disk":
            problems = full_disk(program, root)
        else:
            problems = kept_scenario(program, root, opts.sanitized)
        if problems is None:
            return SKIP
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
