#!/usr/bin/env python3
"""The includes run one way, downwards: a folder of src/ includes the program's headers only from itself
and from the folders below it, as ARCHITECTURE.md's table of folders says (base/ includes nothing of the
program but compat/, the platform nothing above base/). An include that runs upwards, or across, fails
here with its file and line.

  include_layers.py SRC_DIR
"""

import os
import re
import sys

BELOW = {
    "driver": {"console", "scenario", "trafficlog", "deviceconfig", "platform", "base", "compat"},
    "console": {"scenario", "trafficlog", "deviceconfig", "platform", "base", "compat"},
    "scenario": {"trafficlog", "deviceconfig", "platform", "base", "compat"},
    "trafficlog": {"platform", "base", "compat"},
    "deviceconfig": {"platform", "base", "compat"},
    "platform": {"base", "compat"},
    "base": {"compat"},
    "compat": set(),
}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z_]+)/')


def main():
    src = sys.argv[1]
    problems = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in BELOW:
            problems.append(f"src/{folder}/ has no place among the layers: add it to this test and ARCHITECTURE.md")
            continue
        for dirpath, _, names in os.walk(os.path.join(src, folder)):
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder and m.group(1) not in BELOW[folder]:
                            problems.append(f"{os.path.relpath(path, src)}:{number}: src/{folder}/ includes "
                                            f"src/{m.group(1)}/, which is not below it")
    for problem in problems:
        print(problem)
    print("ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
