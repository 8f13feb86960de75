#!/usr/bin/env python3
"""The completions as a person meets them: `cmake --install` puts them in place, and bash, zsh and fish,
each started on a pseudo-terminal as its own interactive shell, are typed at, Tab included; what the
terminal then shows must offer the right names and no others.

- after -c: the configurations (.tml, .toml) and the folders, never another file;
- after -o: the folders alone;
- after -f= (bash, which splits the word at the sign): the log;
- a long option from its start.

fish is given a home whose ~/.local is the prefix, and no XDG_DATA_DIRS, so that it must find the
completion where the install put it by itself; bash and zsh are pointed at theirs. A shell that is not
installed is left out (and said so); with none of them the test is skipped (status 77).
"""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[a-zA-Z]|\x1b\][^\x07]*\x07|\x1b[()][A-Z0-9]|\x1b[=>]")
CLEAR_LINE = "\x15"  # Ctrl+U: the line typed so far goes

# shell, what is typed, what the terminal must show after it, what it must not show
CASES = [
    ("bash", "log2scenario -c \t\t", ["a.toml", "config.tml", "logs/"], ["notes.txt", "traffic.log"]),
    ("bash", "log2scenario -o \t", ["log2scenario -o logs/"], ["notes.txt"]),
    ("bash", "log2scenario -f=tr\t", ["log2scenario -f=traffic.log"], []),
    ("bash", "log2scenario --any\t", ["log2scenario --any-layout"], []),
    ("zsh", "log2scenario -c \t", ["a.toml", "config.tml", "logs/"], ["notes.txt", "traffic.log"]),
    ("zsh", "log2scenario -o \t", ["log2scenario -o logs/"], ["notes.txt"]),
    ("zsh", "log2scenario --any\t", ["log2scenario --any-layout"], []),
    ("fish", "log2scenario -c \t", ["a.toml", "config.tml", "logs/"], ["notes.txt", "traffic.log"]),
    ("fish", "log2scenario -o \t", ["log2scenario -o logs/"], ["notes.txt"]),
    ("fish", "log2scenario --any\t", ["log2scenario --any-layout"], []),
]


def shown(raw):
    """What the terminal received, without its control sequences and carriage returns."""
    return ESCAPES.sub("", raw.decode("utf-8", "replace")).replace("\r", "")


class Shell:
    """An interactive shell on a pseudo-terminal that is its controlling terminal, as in a terminal window."""

    def __init__(self, command, env, cwd):
        self.pid, self.leader = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(command[0], command, env)
        self.seen = b""
        self.settle()

    def settle(self, seconds=2.0, quiet=0.6):
        """Reads until the terminal has been quiet for a while, or for `seconds` at most."""
        end = time.monotonic() + seconds
        last = time.monotonic()
        while time.monotonic() < end and time.monotonic() - last < quiet:
            ready, _, _ = select.select([self.leader], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(self.leader, 65536)
                except OSError:
                    return
                self.seen += chunk
                last = time.monotonic()

    def type(self, text, seconds=4.0):
        mark = len(self.seen)
        os.write(self.leader, text.encode())
        self.settle(seconds, quiet=1.0)
        return shown(self.seen[mark:])

    def ready(self, seconds=20.0):
        """Runs a command and waits for its output: the shell has read everything before it and its line
        editor is waiting. Typed before then, a Tab would be taken as a character."""
        mark = len(self.seen)
        os.write(self.leader, b"echo READY''NOW\n")  # the echo of the line itself does not match
        end = time.monotonic() + seconds
        while b"READYNOW" not in self.seen[mark:] and time.monotonic() < end:
            self.settle(0.5, quiet=0.5)
        self.settle(1.0, quiet=0.5)

    def end(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.leader)


def start(shell, prefix, home, work):
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME")}
    # The program on PATH, as after an install: fish loads a command's completion only for one it finds.
    env.update({"TERM": "xterm", "HOME": home, "PS1": "$ ", "PROMPT": "$ ",
                "PATH": os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "")})
    if shell == "bash":
        proc = Shell(["bash", "--norc", "--noprofile", "-i"], env, work)
        proc.type(f"source '{prefix}/share/bash-completion/completions/log2scenario'\n")
    elif shell == "zsh":
        proc = Shell(["zsh", "-f", "-i"], env, work)
        proc.type(f"fpath=('{prefix}/share/zsh/site-functions' $fpath); autoload -Uz compinit; compinit -u\n")
    else:
        proc = Shell(["fish", "-i"], env, work)  # its own configuration sets where it looks
    proc.ready()
    return proc


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    opts = parser.parse_args()
    shells = [s for s in ("bash", "zsh", "fish") if shutil.which(s)]
    for missing in sorted({"bash", "zsh", "fish"} - set(shells)):
        print(f"{missing} is not installed: its completion is not tried (apt-get install {missing})")
    if not shells:
        return SKIP
    root = tempfile.mkdtemp(prefix="l2s-complete-")
    problems = []
    try:
        home = os.path.join(root, "home")
        prefix = os.path.join(home, ".local")  # where fish looks for a user's completions by itself
        subprocess.run(["cmake", "--install", opts.build, "--prefix", prefix], check=True, capture_output=True)
        work = os.path.join(root, "work")
        os.makedirs(os.path.join(work, "logs"))
        for name in ("traffic.log", "config.tml", "a.toml", "notes.txt"):
            open(os.path.join(work, name), "w").close()
        for shell in shells:
            proc = start(shell, prefix, home, work)
            try:
                for case_shell, typed, wanted, unwanted in CASES:
                    if case_shell != shell:
                        continue
                    screen = proc.type(CLEAR_LINE + typed)
                    name = f"{shell}, {typed.strip()!r} and Tab"
                    print(f"{name}:\n{screen}\n")
                    problems += [f"{name}: {w!r} is not shown" for w in wanted if w not in screen]
                    problems += [f"{name}: {u!r} is offered" for u in unwanted if u in screen]
            finally:
                proc.end()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for problem in problems:
        print("FAIL:", problem)
    print("ok" if not problems else "FAIL")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
