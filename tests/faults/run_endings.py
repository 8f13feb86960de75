#!/usr/bin/env python3
"""Every way a run of log2scenario can end early, and what each leaves behind: only complete files
under final names, never a temporary file.

  interrupted   SIGTERM, SIGINT and SIGHUP while an output is being written (nothing is left) and at the
                scenario file's move, the last (the run was complete: both files stay), with unnamed
                temporary files and with named ones; and with named ones, a file of another program
                under a temporary name that the run tried, which the interruption leaves alone
  killed        SIGKILL while an output is written, once it is finished and just before the first move:
                with unnamed temporary files nothing is left
  ignored-interruptions  SIGHUP under nohup and SIGINT in a background job, both left ignored by the
                program's starter, while an output is being written: the run goes on to its normal end
The runs start with the signals at their defaults, whatever this script inherited, and a run that does not
end in time is killed.
  memory        a memory limit that a line of the log cannot fit in (the run's threads and budget fit
                the limit; a single line longer than it does not): one line on standard output,
                status 1, no file
  closed-pipes  standard output or standard error a pipe nobody reads: a run that cannot print the names
                of its files fails (status 1) with both files kept; otherwise the usual statuses
  file-size-limit  a file-size limit as a shell sets it (SIGXFSZ not ignored): the write error, status 1,
                no file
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
import time

from run_fixture import NAMED, fresh, large_log, leftovers, log_line, outputs, report, shim_env

SKIP = 77
ARGS = ["-f", "traffic.log", "-c", "config.tml"]
INTERRUPTIONS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
WAIT = 30  # seconds a run may take to reach a point or to end; one that takes longer is killed
# The shim's name for each output's temporary file, unnamed or named; the run makes the scenario file first.
FORMS = {"unnamed": ({}, {"CALDERONIX": "#unnamed-1", "result": "#unnamed-2"}),
         "named": (NAMED, {"CALDERONIX": "CALDERONIX", "result": "result"})}


def defaults_in_child(ignored=()):
    """For the child: the signals a shell may have left ignored or blocked back at their defaults, so
    that the test does not depend on how it was started, and then `ignored` ignored."""
    def reset():
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        for sig in INTERRUPTIONS:
            signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    return reset


def paused_run(program, shim, work, kind, ignored=(), go=None, op="write", form="unnamed"):
    """Starts a run that waits at the first `op` (a write, a close, a move) of the `kind` output, its
    temporary files of the `form`; gives the process once it waits there, or None when it never got
    there (then it is ended)."""
    ready = os.path.join(work, "..", f"ready-{os.path.basename(work)}")
    settings, names = FORMS[form]
    env = shim_env(shim, L2S_PAUSE_AT=f"{op}:{names.get(kind, kind)}", L2S_PAUSE_READY=ready, L2S_PAUSE_GO=go,
                   **settings)
    proc = subprocess.Popen([program] + ARGS, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=env, preexec_fn=defaults_in_child(ignored))
    deadline = time.monotonic() + WAIT
    while not os.path.exists(ready) and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    if not os.path.exists(ready):
        finish(proc, 0)
        return None
    return proc


def finish(proc, timeout=WAIT):
    """Waits for the process to end and gives its output; a process still running after `timeout` seconds
    is killed, and nothing is given."""
    try:
        return proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return None


def complete_outputs(program, root, log):
    """The files of a run of `log` that nothing disturbs."""
    clean = fresh(root, "clean-" + str(len(os.listdir(root))), log)
    subprocess.run([program] + ARGS, cwd=clean, capture_output=True, stdin=subprocess.DEVNULL, check=True)
    return {kind: data for kind, (_, data) in outputs(clean).items()}


def interrupted(program, shim, root):
    problems = []
    complete = complete_outputs(program, root, large_log())
    # The first write of each output, and the scenario file's move, which comes after the skip report's.
    moments = (("write", "CALDERONIX"), ("write", "result"), ("rename", "CALDERONIX"))
    for form in FORMS:
        for op, kind in moments:
            for sig in INTERRUPTIONS:
                work = fresh(root, f"{form}-{op}-{kind}-{sig.name}", large_log())
                where = f"{form}, {sig.name} at " + (
                    "the scenario file's move" if op == "rename" else f"the first write of the {kind} file")
                # The move goes on once the signal is sent: it holds interruptions back until it is done.
                go = os.path.join(root, f"go-{os.path.basename(work)}") if op == "rename" else None
                proc = paused_run(program, shim, work, kind, op=op, form=form, go=go)
                if proc is None:
                    problems.append(f"{where}: the run never got there")
                    continue
                had_partial = bool(leftovers(work))
                proc.send_signal(sig)
                if go:
                    time.sleep(0.05)  # a signal that was not held would end the run here
                    open(go, "w").close()
                ended = finish(proc)
                if ended is None:
                    problems.append(f"{where}: the run was still going {WAIT} s after the signal; killed")
                    continue
                out, err = ended
                if had_partial != (form == "named"):
                    problems.append(f"{where}: a temporary file {'did not exist' if form == 'named' else 'had a name'}"
                                    " while writing")
                if proc.returncode != -sig:
                    problems.append(f"{where}: status {proc.returncode}, expected the signal's own ({-sig})")
                if out or err:
                    problems.append(f"{where}: printed {out!r} {err!r}")
                # Both moves and the keeping of both are one step: an interruption during it comes after.
                expected = complete if op == "rename" else {}
                files = {k: data for k, (_, data) in outputs(work).items()}
                if files != expected or leftovers(work):
                    problems.append(f"{where}: left {sorted(files)} {leftovers(work)}, expected {sorted(expected)}")
                print(f"{where}: status {proc.returncode}, left {sorted(os.listdir(work))}")
    return problems + foreign_temporary_name(program, shim, root)


def foreign_temporary_name(program, shim, root):
    """Another program's file under the temporary name that the run tries first: the run takes the next
    name, and an interruption removes the run's own files, never that one. The log is a pipe that
    stays silent, so that the run waits on it with its outputs made."""
    work = fresh(root, "foreign")
    log = os.path.join(work, "traffic.log")
    os.remove(log)
    os.mkfifo(log)
    ready, go = os.path.join(root, "foreign-ready"), os.path.join(root, "foreign-go")
    env = shim_env(shim, L2S_PAUSE_AT="open:CALDERONIX_Scenario_.", L2S_PAUSE_READY=ready, L2S_PAUSE_GO=go, **NAMED)
    proc = subprocess.Popen([program] + ARGS, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=env, preexec_fn=defaults_in_child())
    writer = open(log, "wb")  # the run opens the log before it makes its outputs
    writer.write(b"##,")  # and reads the bytes that tell the log's format
    writer.flush()
    where = "a file of another program under the first temporary name, then SIGTERM"
    problems = []
    try:
        deadline = time.monotonic() + WAIT
        while not os.path.exists(ready) and time.monotonic() < deadline:
            time.sleep(0.01)
        theirs = os.path.join(work, f"CALDERONIX_Scenario_.{proc.pid}.partial")
        with open(theirs, "w", encoding="ascii") as f:
            f.write("another program's file\n")
        open(go, "w").close()
        ours = [f"CALDERONIX_Scenario_.{proc.pid}-2.partial", f"result_.{proc.pid}.partial"]
        while not all(os.path.exists(os.path.join(work, n)) for n in ours) and time.monotonic() < deadline:
            time.sleep(0.01)
        if not all(os.path.exists(os.path.join(work, n)) for n in ours):
            problems.append(f"{where}: the run did not make {ours}; the folder holds {sorted(os.listdir(work))}")
        proc.send_signal(signal.SIGTERM)
        ended = finish(proc)
    finally:
        writer.close()
    left = sorted(os.listdir(work))
    print(f"{where}: status {proc.returncode}, left {left}")
    if ended is None or proc.returncode != -signal.SIGTERM:
        problems.append(f"{where}: status {proc.returncode}, expected {-signal.SIGTERM}")
    if left != sorted(["config.tml", "traffic.log", os.path.basename(theirs)]):
        problems.append(f"{where}: left {left}")
    elif open(theirs, encoding="ascii").read() != "another program's file\n":
        problems.append(f"{where}: the other program's file was changed")
    return problems


def killed(program, shim, root):
    """SIGKILL, which no program can catch, at moments from the first write to the first move: with
    unnamed temporary files nothing is left, whatever the moment."""
    problems = []
    moments = (("write", "CALDERONIX", "the first write of the scenario file"),
               ("write", "result", "the first write of the skip report"),
               ("close", "CALDERONIX", "the scenario file finished"),
               ("rename", "result", "the skip report's move"))
    for op, kind, moment in moments:
        work = fresh(root, f"killed-{op}-{kind}", large_log())
        where = f"SIGKILL at {moment}"
        proc = paused_run(program, shim, work, kind, op=op)
        if proc is None:
            problems.append(f"{where}: the run never got there")
            continue
        proc.kill()
        finish(proc)
        left = sorted(os.listdir(work))
        print(f"{where}: status {proc.returncode}, left {left}")
        if proc.returncode != -signal.SIGKILL or left != ["config.tml", "traffic.log"]:
            problems.append(f"{where}: status {proc.returncode}, left {left}")
    return problems


def ignored_interruptions(program, shim, root):
    """A signal its starter left ignored does not end the run: under nohup SIGHUP, in a background job of
    a shell without job control SIGINT. The run finishes as if nothing had come."""
    problems = []
    clean = fresh(root, "clean")
    subprocess.run([program] + ARGS, cwd=clean, capture_output=True, stdin=subprocess.DEVNULL, check=True)
    expected = {kind: data for kind, (_, data) in outputs(clean).items()}
    for name, sig in (("nohup", signal.SIGHUP), ("a background job", signal.SIGINT)):
        work = fresh(root, f"ignored-{sig.name}")
        go = os.path.join(root, f"go-{sig.name}")
        where = f"{sig.name} ignored as by {name}, sent at the first write of the scenario file"
        proc = paused_run(program, shim, work, "CALDERONIX", ignored=(sig,), go=go)
        if proc is None:
            problems.append(f"{where}: the run never reached the write")
            continue
        proc.send_signal(sig)
        with open(go, "w"):
            pass
        ended = finish(proc)
        if ended is None:
            problems.append(f"{where}: the run did not end within {WAIT} s; killed")
            continue
        out, err = ended
        files = {kind: data for kind, (_, data) in outputs(work).items()}
        print(f"{where}: status {proc.returncode}, left {sorted(os.listdir(work))}")
        if proc.returncode != 0 or not out.startswith(b"Exported the following files.\n\n") or err:
            problems.append(f"{where}: status {proc.returncode}, printed {out!r} {err!r}")
        if files != expected or leftovers(work):
            problems.append(f"{where}: left {sorted(os.listdir(work))}, not the complete outputs alone")
    return problems


def memory(program, _shim, root):
    work = fresh(root, "memory")
    limit = 24 << 20
    # Records as many as the run can take within the limit, then one line longer than the limit.
    with open(os.path.join(work, "traffic.log"), "w", encoding="ascii") as f:
        for block in range(20):
            f.write("\n".join(log_line(f"10.{block % 250}.{i % 250}.{i // 250}", f"172.16.{i % 250}.{block % 250}",
                                       f"ethernet1/{block}-{i}", "ethernet1/2") for i in range(300)) + "\n")
        f.write(log_line("10.0.0.1", "172.16.0.1", "ethernet1/1", "ethernet1/2", filler="x" * (1 << 20)) + "\n")

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    result = subprocess.run([program] + ARGS, cwd=work, capture_output=True, stdin=subprocess.DEVNULL,
                            preexec_fn=limited)
    out = result.stdout.decode("utf-8", "replace")
    print(f"status {result.returncode}, stdout {out!r}")
    problems = []
    if not re.fullmatch(r"Out of memory while reading traffic\.log: \d+ records read\.\n", out):
        problems.append(f"memory limit: stdout {out!r}, stderr {result.stderr[:300]!r}")
    if result.returncode != 1:
        problems.append(f"memory limit: status {result.returncode}, expected 1")
    if outputs(work) or leftovers(work):
        problems.append(f"memory limit: left {sorted(outputs(work))} {leftovers(work)}")
    return problems


def closed_pipes(program, _shim, root):
    problems = []
    cases = [  # arguments, the stream nobody reads, the status, whether the outputs are made
        (ARGS, "stdout", 1, True),  # the names are lost: status 1, the files stay
        (["-f", "missing.log"], "stdout", 1, False),
        (["-x"], "stderr", 2, False),
        (["-h"], "stderr", 0, False),
    ]
    for n, (args, stream, status, made) in enumerate(cases):
        work = fresh(root, f"pipe-{n}")
        read_end, write_end = os.pipe()
        os.close(read_end)  # nobody will read: every write fails
        other = subprocess.DEVNULL
        streams = {"stdout": write_end, "stderr": other} if stream == "stdout" else {"stdout": other, "stderr": write_end}
        result = subprocess.run([program] + args, cwd=work, stdin=subprocess.DEVNULL, **streams)
        os.close(write_end)
        where = f"{' '.join(args)} with {stream} closed"
        print(f"{where}: status {result.returncode}")
        if result.returncode != status:
            problems.append(f"{where}: status {result.returncode}, expected {status}")
        if made != (len(outputs(work)) == 2) or leftovers(work):
            problems.append(f"{where}: left {sorted(os.listdir(work))}")
    return problems


def file_size_limit(program, _shim, root):
    """A file-size limit set as a shell sets it, without ignoring SIGXFSZ: a failed write all the same."""
    work = fresh(root, "fsize")

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))

    result = subprocess.run([program] + ARGS, cwd=work, capture_output=True, stdin=subprocess.DEVNULL,
                            preexec_fn=limited)
    out = result.stdout.decode("utf-8", "replace")
    print(f"status {result.returncode}, stdout {out!r}")
    problems = []
    if result.returncode != 1 or not re.fullmatch(r"write CALDERONIX_Scenario_\d{14}\.csv: File too large\n", out):
        problems.append(f"file-size limit: status {result.returncode}, stdout {out!r}")
    if outputs(work) or leftovers(work):
        problems.append(f"file-size limit: left {sorted(outputs(work))} {leftovers(work)}")
    return problems


CASES = {"interrupted": interrupted, "killed": killed, "ignored-interruptions": ignored_interruptions, "memory": memory, "closed-pipes": closed_pipes, "file-size-limit": file_size_limit}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--sanitized", action="store_true", help="the program carries AddressSanitizer")
    parser.add_argument("case", choices=sorted(CASES))
    opts = parser.parse_args()
    if opts.case == "memory" and opts.sanitized:
        print("skipped: AddressSanitizer needs more address space than any useful limit")
        return SKIP
    root = tempfile.mkdtemp(prefix="l2s-endings-")
    try:
        problems = CASES[opts.case](os.path.abspath(opts.program), os.path.abspath(opts.shim), root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
