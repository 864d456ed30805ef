"""Concurrency, for real.

A writer process holds the log open with O_APPEND and appends numbered lines
at about 1,000 a second while the program trims the log again and again
(ByLines, keeping 500), at least 200 times with something cut. After every
trim the log must be whole numbered lines without a gap, every line as
the writer wrote it; at the end, once the writer has stopped and one more trim ran,
exactly the last 500 lines up to the writer's last. Once with a CR LF
writer, once with a bare LF writer.

Two runs started together on the same directory, one keeping 300 lines of
each log and one keeping 100 lines' worth of bytes: every log ends up
untouched or trimmed correctly, never mixed, and what each run printed tells
which.

The program removes the old rest of a log by collapsing it out of the file;
a file system that cannot do that (tmpfs, for one) leaves a window between
the program's last look at the log and its cut, so the writer test needs a
temporary directory on one that can (ext4, XFS)."""

import os
import sys
import tempfile

from harness import (BANNER, WORK_FILE, announce, bytes_report, can_collapse, lines_report,
                     other_run_in_directory, parse_args, percent, run_named, start_program, summary,
                     trims_under_writer)

OPTS = parse_args()
STOPPEL = os.path.abspath(OPTS.stoppel)
KEEP = 500
TRIMS = 200  # trims that cut something, at least
MAX_TRIMS = 2000
RATE = 1000  # lines a second



def writer_test(crlf_writer):
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
        run = trims_under_writer(STOPPEL, tmp, RATE, KEEP, TRIMS, MAX_TRIMS, crlf_writer)
    print(f"     {run.trims} trims, {run.cutting} of them cutting, {run.written} lines written")
    return run.problems


# --- Two runs at once --------------------------------------------------------

# Two logs share a directory (and its lock), two have one each; the second
# run takes them in the opposite order, so that the runs meet.
LOGS = ["a/log0", "a/log1", "b/log2", "c/log3"]
LINES = 3000
LINE_BYTES = 64
ORIGINAL = b"".join(b"%06d two runs at once " % i + b"y" * (LINE_BYTES - 26) + b"\r\n"
                    for i in range(LINES))
assert len(ORIGINAL) == LINES * LINE_BYTES


def last_lines(n):
    return ORIGINAL[(LINES - n) * LINE_BYTES:]


KEEP_A, KEEP_B = 300, 100
BYTES_B = KEEP_B * LINE_BYTES  # the cut point is a line's first byte


def report_b(total):
    new = BYTES_B + 1  # one step back to the line feed before it
    return bytes_report(total, new, total - new, percent(total - new, total))


# What each run may print for a log, by the state it found it in.
def refused(name):
    """What a run prints for a log whose directory the other run holds."""
    return other_run_in_directory(name)


A_BLOCKS = {
    "refused": refused,
    "original": lines_report(LINES, KEEP_A, LINES - KEEP_A, percent(LINES - KEEP_A, LINES)),
    "after B": lines_report(KEEP_B, KEEP_B, 0, 0),
}
B_BLOCKS = {
    "refused": refused,
    "original": report_b(len(ORIGINAL)),
    "after A": report_b(KEEP_A * LINE_BYTES),
}


def parse_run(out, blocks, order):
    """What a run did with each log, from its output; problems if the output
    is not one of the possible ones."""
    if not out.startswith(BANNER):
        return None, ["no banner"]
    rest = out[len(BANNER):]
    seen = {}
    for name in order:
        for state, block in blocks.items():
            head = announce(name) + (block(name) if callable(block) else block)
            if rest.startswith(head):
                seen[name] = state
                rest = rest[len(head):]
                break
        else:
            return None, [f"unexpected output for {name}: {rest[:200]!r}"]
    refused = sum(1 for s in seen.values() if s == "refused")
    if rest != summary(len(LOGS), refused):
        return None, [f"unexpected summary {rest!r}"]
    return seen, []


def two_runs_round():
    problems = []
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
        for name in LOGS:
            os.makedirs(os.path.dirname(os.path.join(tmp, name)), exist_ok=True)
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(ORIGINAL)
        with open(os.path.join(tmp, "a.cfg"), "wb") as f:
            f.write(b"".join(b'%s,no,ByLines,"",%d\n' % (n.encode(), KEEP_A) for n in LOGS))
        with open(os.path.join(tmp, "b.cfg"), "wb") as f:
            f.write(b"".join(b'%s,no,ByBytes,"",%d\n' % (n.encode(), BYTES_B)
                             for n in reversed(LOGS)))
        runs = [start_program(STOPPEL, [cfg], tmp) for cfg in ("a.cfg", "b.cfg")]
        outs = [run.communicate(timeout=60) for run in runs]
        for run, (out, err), label in zip(runs, outs, "AB"):
            if run.returncode != 0 or err:
                problems.append(f"run {label}: status {run.returncode}, error output {err!r}")
        a, pa = parse_run(outs[0][0], A_BLOCKS, LOGS)
        b, pb = parse_run(outs[1][0], B_BLOCKS, list(reversed(LOGS)))
        problems += [f"run A: {p}" for p in pa] + [f"run B: {p}" for p in pb]
        if problems:
            return problems, []
        for name in LOGS:
            order = (a[name], b[name])
            if order == ("original", "original"):
                problems.append(f"{name}: both runs trimmed the original log")
                continue
            if order[0] == "after B" and order[1] != "original" or \
                    order[1] == "after A" and order[0] != "original":
                problems.append(f"{name}: runs report {order}")
                continue
            expected = (ORIGINAL if order == ("refused", "refused") else
                        last_lines(KEEP_A) if order[1] == "refused" else last_lines(KEEP_B))
            with open(os.path.join(tmp, name), "rb") as f:
                if f.read() != expected:
                    problems.append(f"{name}: the log is not what {order} leaves")
            if os.path.lexists(os.path.join(tmp, os.path.dirname(name), "$cuttemp.$$$")):
                problems.append(f"work file left beside {name}")
        return problems, [(a[n], b[n]) for n in LOGS]


def two_runs_test():
    problems, seen = [], {}
    for round_ in range(10):
        found, orders = two_runs_round()
        for order in orders:
            seen[order] = seen.get(order, 0) + 1
        problems += [f"round {round_ + 1}: {p}" for p in found]
    print("     (run A, run B) found the log: " +
          ", ".join(f"{a}/{b} {n}x" for (a, b), n in sorted(seen.items())))
    return problems


def main():
    tests = []
    reason = None
    if not can_collapse(tempfile.gettempdir()):
        reason = (f"the file system of {tempfile.gettempdir()} cannot collapse a range "
                  "out of a file")
    else:
        tests += [("a CR LF writer appends while the log is trimmed", lambda: writer_test(True)),
                  ("a bare LF writer appends while the log is trimmed",
                   lambda: writer_test(False))]
    tests.append(("two runs at once on the same directory", two_runs_test))
    passed, failed = run_named(tests, OPTS.only, limit=20)
    if reason:
        print(f"skip the writer tests: {reason}")
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
