"""The small run that the fault tests make: its inputs, and how to read what it leaves behind; and the
pseudo-terminal that the tests of a person's terminal run the program on."""

import os
import re
import select
import subprocess

CONFIG = """[device]
devicename = 'fw-a'

[[device.interface]]
ifname = 'ethernet1/1'
ip = '192.0.2.1'
zone = 'trust'
vlanid = '10'

[[device.interface]]
ifname = 'ethernet1/2'
ip = '198.51.100.1'
zone = 'untrust'
vlanid = '20'
"""


def log_line(src, dst, inif, outif, action="allow", filler="f%d", time="f6", rule="f11", port="51514"):
    f = [filler % i if "%" in filler else filler for i in range(65)]
    f[3] = "TRAFFIC"
    f[6], f[7], f[8], f[10], f[11] = time, src, dst, "0.0.0.0", rule
    f[16], f[17], f[18], f[19] = "trust", "untrust", inif, outif
    f[24], f[25], f[29], f[30] = port, "443", "tcp", action
    return ",".join(f)


LOG = "\n".join([
    "##,exported from fw-a",
    log_line("192.0.2.10", "198.51.100.20", "ethernet1/1", "ethernet1/2"),
    log_line("192.0.2.11", "192.0.2.1", "ethernet1/1", "ethernet1/2"),  # the firewall itself: skipped
    log_line("192.0.2.12", "198.51.100.21", "ethernet1/1", "ethernet1/2", "deny"),
]) + "\n"


def large_log(records=30000):
    """A log of four blocks of the reader, whose scenario file and skip report each take several writes
    of the output buffer: every second record is skipped, its destination the firewall itself."""
    lines = []
    for i in range(records):
        dst = "192.0.2.1" if i % 2 else f"198.51.100.{20 + i % 200}"
        lines.append(log_line(f"192.0.2.{10 + i % 200}", dst, "ethernet1/1", "ethernet1/2", filler="",
                              time=f"2026/12/01 10:{i // 60 % 60:02}:{i % 60:02}", port=str(1024 + i),
                              rule=f"rule-{i % 97}-allow-web-traffic-from-trust-to-untrust"))
    return "\n".join(lines) + "\n"


def carried_log(records=6000):
    """A log most of whose records match no interface and carry the state of the one before: in small
    blocks most blocks begin with records that wait for the state before them, so that with the scheduler's
    sizes made tiny (SCHEDULER_SIZES) a run takes every way the rows have. Every second record is skipped,
    its destination the firewall itself."""
    lines = []
    for i in range(records):
        inif, outif = ("ethernet1/1", "ethernet1/2") if i % 9 == 0 else ("tun0", "tun1")
        dst = "192.0.2.1" if i % 2 else f"198.51.100.{20 + i % 200}"
        lines.append(log_line(f"192.0.2.{10 + i % 200}", dst, inif, outif, filler="",
                              port=str(1024 + i), rule=f"rule-{i % 97}-carried"))
    return "\n".join(lines) + "\n"


# Blocks of 4 KiB, rows first looked at past 64 bytes and then every 64, 4 KiB held together: on
# carried_log blocks hold rows, write in turn, and make and write their leading rows in turn, and from
# 2 threads on they wait past the budget too (each way counted by a probe of the scheduler when this was
# chosen).
SCHEDULER_SIZES = {"LOG2SCENARIO_SCHEDULER_SIZES": "4096,64,64,4096"}


OUTPUT = re.compile(r"(CALDERONIX_Scenario_|result_)\d{14}\.(csv|txt)")
PARTIAL = re.compile(r"(CALDERONIX_Scenario_|result_)\.\d+(-\d+)?\.partial")
EXTENSIONS = {"CALDERONIX_Scenario_": ".csv", "result_": ".txt"}
# The unnamed files as the shim numbers them: the run makes the scenario file first; a third is the
# skip report's copy when it gives its name back.
UNNAMED = {"#unnamed-1": "CALDERONIX_Scenario_", "#unnamed-2": "result_", "#unnamed-3": "result_"}
# The shim's setting for a file system without unnamed files, where the temporary files have names.
NAMED = {"L2S_NO_TMPFILE": 1}
INPUTS = ("traffic.log", "config.tml")


def fresh(root, name, log=LOG):
    work = os.path.join(root, name)
    os.makedirs(work)
    with open(os.path.join(work, "traffic.log"), "w", encoding="utf-8") as f:
        f.write(log)
    with open(os.path.join(work, "config.tml"), "w", encoding="utf-8") as f:
        f.write(CONFIG)
    return work


def outputs(work):
    found = {}
    for name in os.listdir(work):
        if OUTPUT.fullmatch(name):
            with open(os.path.join(work, name), "rb") as f:
                found[name.split("_")[0]] = (name, f.read())
    return found


def leftovers(work):
    return sorted(name for name in os.listdir(work) if PARTIAL.fullmatch(name))


def is_temporary(path):
    """Whether the shim's `path` is an output's temporary file, named or unnamed."""
    return PARTIAL.fullmatch(path) is not None or path in UNNAMED


def final_name(path):
    """The name an output is known by, with {t} for the run's timestamp: its temporary file holds only the
    name's beginning, since the timestamp is taken once the log has been read, and a final name may
    give way to a later second's."""
    if path in UNNAMED:
        return UNNAMED[path] + "{t}" + EXTENSIONS[UNNAMED[path]]
    m = PARTIAL.fullmatch(path) or OUTPUT.fullmatch(path)
    return m.group(1) + "{t}" + EXTENSIONS[m.group(1)] if m else path


def shim_env(shim, **values):
    """The environment of a run through the preloaded fault shim, with its settings `values`."""
    env = dict(os.environ, LD_PRELOAD=shim)
    # A program built with AddressSanitizer wants its runtime first; the shim comes before it here.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    env.update({k: str(v) for k, v in values.items() if v is not None})
    return env


def read_listing(path):
    """The shim's list of a run's file operations, (op, number, path, fault injected or ""), and the
    paths it left open; the list is removed."""
    operations, still_open = [], []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0] == "OPEN":
                still_open.append(fields[1])
            else:
                operations.append((fields[0], int(fields[1]), fields[2], fields[3]))
    os.remove(path)
    return operations, still_open


def report(problems):
    """Prints the verdict; gives the exit status."""
    if problems:
        print("FAIL")
        for p in problems:
            print(" - " + p)
        return 1
    print("ok")
    return 0


def run_in(work, command, env=None, timeout=None):
    """Runs `command` in the folder `work`, with nothing on standard input and both streams taken: gives
    the completed run and the names it left in the folder, sorted."""
    result = subprocess.run(command, cwd=work, env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=timeout)
    return result, sorted(os.listdir(work))


def set_terminal_size(fd, columns, rows=24):
    """Makes the terminal of `fd` (either end) that size, as a window resized would."""
    import fcntl
    import struct
    import termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def open_terminal(columns=None, rows=24):
    """A pseudo-terminal, `columns` wide when given: (leader, follower). The caller gives the follower to
    the program and closes its own copy of it once the program has it."""
    import pty
    leader, follower = pty.openpty()
    if columns is not None:
        set_terminal_size(follower, columns, rows)
    return leader, follower


def read_terminal(leader, seen=b"", until=None, patience=None, on_chunk=None):
    """Reads the terminal's leader until the terminal is gone (every program on it has ended), until
    `until(seen)` holds, or, with a `patience` in seconds, until nothing comes for that long. Calls
    `on_chunk(chunk)` with each piece as it comes; gives `seen` with everything read after it."""
    while until is None or not until(seen):
        if patience is not None:
            ready, _, _ = select.select([leader], [], [], patience)
            if not ready:
                break
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal is gone: the program has ended
            break
        if not chunk:
            break
        seen += chunk
        if on_chunk is not None:
            on_chunk(chunk)
    return seen
