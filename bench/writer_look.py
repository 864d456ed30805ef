#!/usr/bin/env python3
"""Measures what the look at other processes' open files costs a run: the
program looks once per run, when the first log is to be cut, through every
process's descriptors under /proc for writers without O_APPEND.

It starts 1,000 extra processes (`sleep`), each holding four files open:
two written without O_APPEND (`>`), one appended to (`>>`) and one read
(`<`). It then times, over several rounds and alternating, the program on
one small log:

- with something to cut (the look is made), with and without the extra
  processes: the difference is what the 1,000 processes add to the look;
- with nothing to cut (no look), with and without them: the difference
  shows what the extra processes cost a run that does not look (the
  machine being busier), which should be about nothing.

Prints the medians of the wall time and of the CPU time (user and
system: on a machine shared with other work the wall time also holds the
waits for a processor), what the extra processes add to the look, and
whether the whole run that looks, with them, stays within the look's
target of 50 ms (the whole run bounds the look from above). Not a test:
it asserts nothing.

    bench/writer_look.py --stoppel build/stoppel [--processes 1000] [--rounds 15]
"""

import argparse
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_SECONDS = 0.050
LOG = b"".join(b"line %04d of a small log\n" % n for n in range(1000))

# Each extra process: two files written without O_APPEND, one appended to,
# one read; then it sleeps until the group is killed.
SPAWN = r"""
d=$1 n=$2
for ((i = 0; i < n; i++)); do
  sleep 3600 3>"$d/w$i" 4>"$d/v$i" 5>>"$d/a$i" 6<"$d/read" </dev/null >/dev/null 2>&1 &
done
echo started
wait
"""


def processes_holding(directory: str) -> int:
    """How many processes hold a file of `directory` open."""
    count = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(directory + "/"):
                    count += 1
                    break
        except OSError:
            continue
    return count


class ExtraProcesses:
    """The extra processes, in a process group of their own."""

    def __init__(self, count: int, directory: str):
        open(os.path.join(directory, "read"), "wb").close()
        self.proc = subprocess.Popen(["bash", "-c", SPAWN, "bash", directory, str(count)],
                                     stdout=subprocess.PIPE, start_new_session=True)
        self.proc.stdout.readline()
        deadline = time.monotonic() + 120
        while processes_holding(directory) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        self.holding = processes_holding(directory)

    def end(self) -> None:
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()


def timed_run(stoppel: str, work: str, keep: int):
    """The wall time and the CPU time (user and system) of one run on a
    fresh copy of the log, keeping `keep` lines."""
    with open(os.path.join(work, "log"), "wb") as f:
        f.write(LOG)
    with open(os.path.join(work, "test.cfg"), "wb") as f:
        f.write(b'log,no,ByLines,"",%d\n' % keep)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run([stoppel, "test.cfg"], cwd=work, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if proc.returncode != 0 or b"fehlerhaft" in proc.stdout:
        sys.exit(f"the run failed: {proc.stdout!r} {proc.stderr!r}")
    return took, cpu


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stoppel", required=True)
    parser.add_argument("--processes", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=15)
    opts = parser.parse_args()
    stoppel = os.path.abspath(opts.stoppel)
    cases = [("something to cut (the look is made)", 100), ("nothing to cut (no look)", 2000)]
    times = {(keep, extra): [] for _, keep in cases for extra in (False, True)}
    with tempfile.TemporaryDirectory(prefix="stoppel-look-") as tmp:
        held = os.path.join(tmp, "held")
        work = os.path.join(tmp, "work")
        os.mkdir(held)
        os.mkdir(work)
        print(f"{len([p for p in os.listdir('/proc') if p.isdigit()])} processes before")
        for _ in range(opts.rounds):
            for _, keep in cases:
                times[(keep, False)].append(timed_run(stoppel, work, keep))
        extra = ExtraProcesses(opts.processes, held)
        try:
            print(f"{extra.holding} extra processes hold files of {held}, "
                  f"{len([p for p in os.listdir('/proc') if p.isdigit()])} processes in all")
            for _ in range(opts.rounds):
                for _, keep in cases:
                    times[(keep, True)].append(timed_run(stoppel, work, keep))
        finally:
            extra.end()
        shutil.rmtree(held, ignore_errors=True)
    wall = {key: statistics.median(t[0] for t in values) for key, values in times.items()}
    cpu = {key: statistics.median(t[1] for t in values) for key, values in times.items()}
    print(f"medians of {opts.rounds} runs each, wall time (CPU time, user and system)")
    for what, keep in cases:
        print(f"  {what}: {wall[(keep, False)] * 1000:.1f} ms ({cpu[(keep, False)] * 1000:.1f} ms) "
              f"without the extra processes, {wall[(keep, True)] * 1000:.1f} ms "
              f"({cpu[(keep, True)] * 1000:.1f} ms) with them")
    # What the extra processes add to the look: their cost to a run that
    # looks, less their cost to a run that does not.
    for name, figures in (("wall", wall), ("CPU", cpu)):
        added = ((figures[(100, True)] - figures[(100, False)]) -
                 (figures[(2000, True)] - figures[(2000, False)]))
        whole = figures[(100, True)]
        print(f"{name} time: the look with {opts.processes} extra processes takes "
              f"{added * 1000:.1f} ms more than without them; the whole run that looks, with "
              f"them, {whole * 1000:.1f} ms: {'within' if whole <= TARGET_SECONDS else 'OVER'} "
              f"the target of {TARGET_SECONDS * 1000:.0f} ms for the look alone")

if __name__ == "__main__":
    main()
