#!/usr/bin/env python3
"""Makes the ZIP for users from the Windows build, as `cpack --preset windows` does but into a folder of
its own, and checks it: one folder holding the program, both READMEs and the examples, nothing else; the
README for Windows users plain ASCII text with Windows line ends only, the full README as it stands.
Exit status 0 when all hold, 1 with a report when not."""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--folder", required=True, help="the one folder the ZIP must hold")
    parser.add_argument("--readme", required=True, help="the full README, which the ZIP must hold as it is")
    opts = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix="l2s-package-") as out:
        made = subprocess.run([opts.cpack, "--config", opts.config, "-B", out], capture_output=True)
        zips = glob.glob(os.path.join(out, "*.zip"))
        if made.returncode != 0 or len(zips) != 1:
            print(f"cpack made {zips} (status {made.returncode}):\n{made.stdout.decode()}{made.stderr.decode()}")
            return 1
        with zipfile.ZipFile(zips[0]) as package:
            files = {name for name in package.namelist() if not name.endswith("/")}
            expected = {f"{opts.folder}/{name}" for name in
                        ("log2scenario.exe", "README.txt", "README.md", "examples/traffic.log", "examples/config.tml")}
            for name in sorted(expected - files):
                problems.append(f"missing from the ZIP: {name}")
            for name in sorted(files - expected):
                problems.append(f"unexpected in the ZIP: {name}")
            if f"{opts.folder}/README.txt" in files:
                text = package.read(f"{opts.folder}/README.txt")
                if not text.isascii():
                    problems.append("README.txt holds bytes beyond ASCII")
                lone = text.replace(b"\r\n", b"")
                lf, cr = lone.count(b"\n"), lone.count(b"\r")
                if lf or cr:
                    problems.append(f"README.txt has {lf} LF and {cr} CR outside CR LF")
                if not text.endswith(b"\r\n") or text.count(b"\r\n") < 20:
                    problems.append(f"README.txt is not lines of text ending in CR LF: {text[:200]!r}")
            if f"{opts.folder}/README.md" in files:
                with open(opts.readme, "rb") as f:
                    if package.read(f"{opts.folder}/README.md") != f.read():
                        problems.append("README.md in the ZIP differs from the project's")
    for p in problems:
        print(" - " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
