#!/usr/bin/env python3
"""Checks that the Windows program needs no DLL beyond Windows' own: the DLLs its import table names
(as objdump -p lists them) are all system DLLs, so zlib and the C++ runtime are linked in. Exit status 0
when that holds, 1 with the names when not."""

import argparse
import re
import subprocess
import sys

# The system's own DLLs, and the API sets that stand for them.
SYSTEM = re.compile(r"(kernel32|user32|advapi32|shell32|msvcrt|ucrtbase|version|ole32|oleaut32|gdi32|ws2_32|"
                    r"shlwapi|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll", re.IGNORECASE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--program", required=True)
    opts = parser.parse_args()
    listed = subprocess.run([opts.objdump, "-p", opts.program], capture_output=True, text=True)
    if listed.returncode != 0:
        print(f"{opts.objdump} failed: {listed.stderr}")
        return 1
    names = re.findall(r"DLL Name: (\S+)", listed.stdout)
    if not names:
        print("no import table found: is this a Windows program?")
        return 1
    others = [name for name in names if not SYSTEM.fullmatch(name)]
    for name in others:
        print(f"the program needs {name}, which Windows does not have")
    return 1 if others else 0


if __name__ == "__main__":
    sys.exit(main())
