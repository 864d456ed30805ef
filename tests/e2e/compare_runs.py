"""Compares two records of the end-to-end runs (STOPPEL_E2E_RECORD, see
harness.py), made with two builds of the program on the same tests: prints
each run whose status, output or files differ, by script and position, and
how many runs each script had in each record. Exit status 1 when any
differ."""

import collections
import json
import sys


def load(path):
    runs = collections.defaultdict(list)
    with open(path, encoding="ascii") as f:
        for line in f:
            run = json.loads(line)
            runs[run["script"]].append(run)
    return runs


def main():
    before, after = load(sys.argv[1]), load(sys.argv[2])
    differ = 0
    for script in sorted(set(before) | set(after)):
        a, b = before.get(script, []), after.get(script, [])
        same = sum(1 for x, y in zip(a, b) if x == y)
        print(f"{script}: {len(a)} runs before, {len(b)} after, {same} identical")
        for n, (x, y) in enumerate(zip(a, b)):
            if x != y:
                differ += 1
                for key in ("args", "status", "stdout", "stderr", "files"):
                    if x[key] != y[key]:
                        print(f"  run {n} {key}:\n    before {x[key]}\n    after  {y[key]}")
        if len(a) != len(b):
            differ += 1
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
