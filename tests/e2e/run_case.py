#!/usr/bin/env python3
"""Runs one end-to-end case of log2scenario and compares everything it leaves, byte for byte.

A case is a folder:
  case.json  {"args": [...], "exit": N, "stdout": "...", "stderr": "...", "dirs": [...],
              "fsize_limit": BYTES, "posix_only": true, "windows_only": true, "env": {"NAME": "value"},
              "in_folder": "PATH", "stdin": "NAME", "stdin_pipe": true, "stdin_after_lines": N,
              "outputs_of": "CASE", "by_gzip_library": {"ISA-L": {"stderr": "..."}}}
  in/        files copied into a fresh working directory before the run (into its folder PATH, made
             for them, when "in_folder" is given)
  out/       the files the run must create there (in its folders too), exactly; "{t}" in a name stands for
             the run's timestamp
             ("outputs_of": those of the case CASE beside this one, for the same log in another form)

Standard input is empty, or the file NAME of in/ ("stdin"): redirected from it, or written into a pipe
("stdin_pipe"); with "stdin_after_lines", its first N lines are taken before the program starts, as a
script's `head` before it would take them, so that a redirected file stands past its start.

A name in in/ or in "dirs" that holds "{t}" is made for each of TAKEN_SECONDS seconds from now on, so
that the run finds its names taken (by an earlier run's outputs, say) and must name its outputs with a
later second; all of them count as inputs, which the run must leave as they are.

"by_gzip_library" gives, for the library that unpacks gzip in the program under test (as
`--version --verbose` names it: "zlib", "ISA-L"), what the case expects instead: where in the packed
bytes damage is found depends on how far the decoder reads ahead.

In the expected texts, {t} is the run's timestamp, {argv0} the program's name as passed (under an
emulator: the name the program sees, which the probe reports from the path the program runs at), and
{open-error:PATH}, {read-error:PATH}, {create-error:PATH}, {rename-error:PATH} the system's description of
that failure (which the probe asks of the system itself), {version} the project's version, and {elapsed}
the time a run took with its speed ("0.02 s (394 kB/s)"). {cwd}, in the arguments and the expected
texts, is the working directory as the system shows it (under Wine a DOS path such as Z:\tmp\l2s-e2e-1).
The program runs with the environment of this script, without LOG2SCENARIO_CONSOLE (which would add
lines for people on standard error), and with the case's "env" added. TZ names a zone far from UTC, the
same for the program and for this script's own local time, so that a timestamp in UTC shows.
Exit status 0 when the case passes, 1 with a report when it fails, 77 when it does not apply here.

With --update, each case named (any number) whose run differs from what it expects is written to expect
what the run gave instead, and each change is shown as a diff: its exit status, its streams (the
timestamp, the working folder and a run's time written back as {t}, {cwd} and {elapsed}) and its out/
files. A Windows-only case, which does not run here, has its out/ files written from a run of the same
case with its paths' backslashes as slashes (its streams and status stay as they are). Nothing else is
written; review the diff before committing it, e.g.
  tests/e2e/run_case.py --program build/debug/src/log2scenario --probe build/debug/tests/e2e/platform_probe \
      --update tests/e2e/cases/example-run tests/e2e/cases/scenario-*
"""

import argparse
import difflib
import json
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
ELAPSED = r"[0-9.]+ (s|min [0-9]+ s) \([^)\n]+/s\)"  # the time a run took and its speed
TAKEN_SECONDS = 2
ARGV0 = "log2scenario"
# Zones whose local time is never UTC: one with summer time for the program itself, and under Wine, which
# takes its zone from TZ as well, one a quarter of an hour off the hour. Written as rules, they need no
# time-zone database.
ZONE = "NZST-12NZDT,M9.5.0,M4.1.0/3"
EMULATED_ZONE = "NPT-5:45"


def local_stamp(at=None):
    return time.strftime("%Y%m%d%H%M%S", time.localtime(at))


def stamped(name, first):
    """The names `name` stands for: itself, or one per taken second when it holds {t}."""
    if "{t}" not in name:
        return [name]
    return [name.replace("{t}", local_stamp(first + s)) for s in range(TAKEN_SECONDS)]


def run(cmd, cwd, argv0=None, fsize_limit=None, emulator=(), env=None, stdin_path=None, stdin_pipe=False,
        stdin_after_lines=0):
    def limit():
        if fsize_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize_limit, fsize_limit))

    with open(stdin_path or os.devnull, "rb", buffering=0) as source:
        start = 0
        if stdin_after_lines:
            data = source.read()
            for _ in range(stdin_after_lines):
                start = data.index(b"\n", start) + 1
            source.seek(start)  # the descriptor the program inherits stands there
        given = {"input": source.read()} if stdin_pipe else {"stdin": source}
        if emulator:
            return subprocess.run(list(emulator) + cmd, cwd=cwd, capture_output=True, preexec_fn=limit,
                                  env=env, **given)
        return subprocess.run([argv0 or cmd[0]] + cmd[1:], executable=cmd[0], cwd=cwd, capture_output=True,
                              preexec_fn=limit, env=env, **given)


def emulator_drive(argv0, staged):
    """The drive under which the emulated program sees the host's files, from the name it sees for `staged`."""
    tail = staged.replace("/", "\\")
    return argv0[: -len(tail)] if argv0.endswith(tail) else None


def stage_for_emulator(program, probe, emulator, stage):
    """Places the program in `stage` and gives the path to run and the argument zero it will see there.

    An emulator passes on its own form of the path (Wine: a DOS path), so the probe is put at that very
    path first and asked; then the program takes its place.
    """
    staged = os.path.join(stage, os.path.basename(program))
    shutil.copyfile(probe, staged)
    shutil.copymode(probe, staged)
    seen = run([staged, "argv0"], stage, emulator=emulator)
    os.remove(staged)
    shutil.copyfile(program, staged)
    shutil.copymode(program, staged)
    if seen.returncode != 0 or not seen.stdout:
        return staged, None
    return staged, seen.stdout.decode("utf-8", "surrogateescape")


def show_diff(label, old, new):
    """Prints a unified diff of two texts or byte strings, as lines."""
    def lines(data):
        return (data.decode("utf-8", "surrogateescape") if isinstance(data, bytes) else data).splitlines(keepends=True)

    sys.stdout.writelines(difflib.unified_diff(lines(old), lines(new), f"a/{label}", f"b/{label}"))
    print()


def update_case(case, spec, streams, status, files, expected_files, outputs):
    """Writes into the case what its run gave: the streams and the exit status where they differ, and its
    output files when they do (`files`, None when they do not); shows each change as a diff. The outputs
    of another case ("outputs_of") are that case's to change: they are left, and the case still fails."""
    changed = dict(spec)
    for stream, text in streams.items():
        changed[stream] = text
    changed["exit"] = status
    name = os.path.basename(case)
    if changed != spec:
        raw_path = os.path.join(case, "case.json")
        with open(raw_path, encoding="utf-8") as f:
            raw = f.read()
        text = json.dumps(changed, indent=2, ensure_ascii="\\u" in raw) + "\n"
        show_diff(f"{name}/case.json", raw, text)
        with open(raw_path, "w", encoding="utf-8") as f:
            f.write(text)
    if files is not None:
        if "outputs_of" in spec:
            print(f"FAIL {case}\n - its output files are those of {spec['outputs_of']}, which --update leaves: "
                  f"update that case, or give this one an out/ of its own")
            return 1
        for file in sorted(set(files) | set(expected_files)):
            path = os.path.join(outputs, file)
            show_diff(f"{name}/out/{file}", expected_files.get(file, b""), files.get(file, b""))
            if file not in files:
                os.remove(path)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(files[file])
    print(f"updated {case}")
    return 0


def posix_form(spec):
    """A Windows-only case as a POSIX system runs it: the same arguments with its paths' backslashes as
    slashes ({cwd} is the working folder either way)."""
    return dict(spec, args=[arg.replace("\\", "/") for arg in spec.get("args", [])])


def snapshot(root):
    files = {}
    for base, dirs, names in os.walk(root):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--project-version", default="")
    parser.add_argument("--update", action="store_true",
                        help="write what the run gave as the expected outputs of the cases named, showing the diff")
    parser.add_argument("case", nargs="+", help="the case's folder; one, unless with --update")
    opts = parser.parse_args()
    if len(opts.case) > 1 and not opts.update:
        parser.error("one case at a time, unless with --update")
    emulator = shlex.split(opts.emulator)
    os.environ["TZ"] = EMULATED_ZONE if emulator else ZONE
    time.tzset()
    opts.program = os.path.abspath(opts.program)
    opts.probe = os.path.abspath(opts.probe)
    status = 0
    for case in opts.case:
        status = max(status, check_case(opts, os.path.normpath(case), emulator))
    return status


def check_case(opts, case, emulator):
    """Runs the case and compares; with opts.update, writes what differs as the case's expected outputs."""
    opts = argparse.Namespace(**dict(vars(opts), case=case))
    with open(os.path.join(opts.case, "case.json"), encoding="utf-8") as f:
        spec = json.load(f)
    if spec.get("posix_only") and emulator:
        print("skipped: the case needs a POSIX system")
        return SKIP
    # A Windows-only case writes the same output files as the run of its POSIX form here: with --update,
    # that run rewrites them (its streams and status are Windows' own, and left as they are).
    case_spec, files_only = spec, False
    if spec.get("windows_only") and not emulator:
        if not (opts.update and "outputs_of" not in spec and os.path.isdir(os.path.join(opts.case, "out"))):
            print("skipped: the case needs Windows")
            return SKIP
        spec, files_only = posix_form(spec), True

    failures = []
    work = tempfile.mkdtemp(prefix="l2s-e2e-")
    stage = tempfile.mkdtemp(prefix="l2s-bin-") if emulator else None
    try:
        program, argv0 = opts.program, ARGV0
        if emulator:
            program, argv0 = stage_for_emulator(opts.program, opts.probe, emulator, stage)
            drive = emulator_drive(argv0, program) if argv0 is not None else None
            if drive is None:
                print(f"FAIL {opts.case}\n - the probe did not report its own path as argument zero under "
                      f"{opts.emulator}")
                return 1
        if "by_gzip_library" in spec:
            said = run([program, "--version", "--verbose"], work, argv0=argv0, emulator=emulator).stdout
            library = re.search(rb"^gzip: (\S+)", said, re.MULTILINE)
            spec.update(spec["by_gzip_library"].get(library.group(1).decode() if library else "", {}))
        first = time.time()
        inputs = os.path.join(opts.case, "in")
        in_folder = os.path.join(work, spec.get("in_folder", "."))
        given = snapshot(inputs) if os.path.isdir(inputs) else {}
        names_taken = any("{t}" in name for name in list(given) + spec.get("dirs", []))
        if given:
            for name, data in given.items():
                for target in stamped(name, first):
                    os.makedirs(os.path.dirname(os.path.join(in_folder, target)), exist_ok=True)
                    with open(os.path.join(in_folder, target), "wb") as f:
                        f.write(data)
        for d in spec.get("dirs", []):
            for target in stamped(d, first):
                os.makedirs(os.path.join(work, target), exist_ok=True)
        before = snapshot(work)

        def probe(*question):
            r = run([opts.probe, *question], work, emulator=emulator)
            if r.returncode != 0:
                failures.append(f"the probe has no answer to {question}: status {r.returncode}")
            return r.stdout.decode("utf-8", "surrogateescape")

        cwd = probe("cwd") if "{cwd}" in json.dumps(spec) else None

        def with_cwd(text):
            return text.replace("{cwd}", cwd) if cwd is not None else text

        env = {name: value for name, value in os.environ.items() if name != "LOG2SCENARIO_CONSOLE"}
        env.update(spec.get("env", {}))
        start = local_stamp()
        result = run([program] + [with_cwd(a) for a in spec.get("args", [])], work, argv0=argv0,
                     fsize_limit=spec.get("fsize_limit"), emulator=emulator, env=env,
                     stdin_path=os.path.join(inputs, spec["stdin"]) if "stdin" in spec else None,
                     stdin_pipe=spec.get("stdin_pipe", False), stdin_after_lines=spec.get("stdin_after_lines", 0))
        end = local_stamp()
        after = snapshot(work)

        # Files the run created, with the timestamp taken out of their names.
        created = {name: data for name, data in after.items() if name not in before}
        stamps = set()
        normalised = {}
        for name, data in created.items():
            m = re.fullmatch(r"((?:.*/)?(?:CALDERONIX_Scenario_|result_))(\d{14})(\.csv|\.txt)", name)
            if m:  # in the working directory, or in a folder of it that the case names with -o
                stamps.add(m.group(2))
                name = m.group(1) + "{t}" + m.group(3)
            normalised[name] = data
        if len(stamps) > 1:
            failures.append(f"the output files carry different timestamps: {sorted(stamps)}")
        t = stamps.pop() if stamps else None
        last_taken = local_stamp(first + TAKEN_SECONDS - 1)
        if names_taken and t is not None and t <= last_taken:
            failures.append(f"the outputs are named with {t}, a second whose names were taken (to {last_taken})")
        if t is None:  # no output file: the timestamp is the one the messages name
            m = re.search(rb"\d{14}", result.stdout)
            t = m.group(0).decode() if m else None
        if t is not None and not (start <= t <= end):
            failures.append(f"timestamp {t} is not the local time of the run ({start} to {end})")

        def expand(text):
            text = with_cwd(text.replace("{argv0}", argv0).replace("{version}", opts.project_version))
            if t is not None:
                text = text.replace("{t}", t)
            return re.sub(r"\{(open|read|create|rename)-error:([^}]*)\}", lambda m: probe(m.group(1), m.group(2)), text)

        for stream, actual in (("stdout", result.stdout), ("stderr", result.stderr)) if not files_only else ():
            expected = expand(spec.get(stream, "")).encode("utf-8", "surrogateescape")
            # {elapsed} stands for the time a run took and its speed, which differ from run to run.
            pattern = re.escape(expected).replace(re.escape(b"{elapsed}"), ELAPSED.encode())
            if not re.fullmatch(pattern, actual):
                failures.append(f"{stream} differs:\n  expected {expected!r}\n  actual   {actual!r}")
        if result.returncode != spec["exit"] and not files_only:
            failures.append(f"exit status {result.returncode}, expected {spec['exit']}")

        for name, data in before.items():
            if after.get(name) != data:
                failures.append(f"input file {name} was changed or removed")

        outputs = os.path.join(opts.case, "..", spec["outputs_of"], "out") if "outputs_of" in spec else \
            os.path.join(opts.case, "out")
        expected_files = snapshot(outputs) if os.path.isdir(outputs) else {}
        files_differ = False
        for name in sorted(set(expected_files) | set(normalised)):
            if name not in normalised:
                failures.append(f"missing output file {name}")
            elif name not in expected_files:
                failures.append(f"unexpected output file {name}")
            elif normalised[name] != expected_files[name]:
                failures.append(f"output file {name} differs:\n  expected {expected_files[name][:2000]!r}\n"
                                f"  actual   {normalised[name][:2000]!r}")
            else:
                continue
            files_differ = True
        if opts.update and failures:
            def placeholders(stream, actual):
                text = actual.decode("utf-8", "surrogateescape")
                if t is not None:
                    text = text.replace(t, "{t}")
                if "{elapsed}" in spec.get(stream, ""):
                    text = re.sub(ELAPSED, "{elapsed}", text)
                # The usage text names the program as it was called, which differs between platforms.
                if argv0:
                    text = text.replace(f"Usage of {argv0}:", "Usage of {argv0}:")
                return text.replace(cwd, "{cwd}") if cwd else text

            streams = {stream: placeholders(stream, actual)
                       for stream, actual in (("stdout", result.stdout), ("stderr", result.stderr))
                       if any(f.startswith(stream + " differs") for f in failures)}
            return update_case(opts.case, case_spec, streams, result.returncode if not files_only else spec["exit"],
                               normalised if files_differ else None, expected_files, outputs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if stage:
            shutil.rmtree(stage, ignore_errors=True)

    if failures:
        print(f"FAIL {opts.case}")
        for f in failures:
            print(" - " + f)
        return 1
    print(f"ok {opts.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
