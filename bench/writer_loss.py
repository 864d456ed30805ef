#!/usr/bin/env python3
"""Measures how many lines a writer loses while the program trims its log
on file systems that cannot collapse a range out of a file (tmpfs, and btrfs
on a loop-mounted image where the machine allows it).

A writer appends numbered lines (O_APPEND, one write a line) at each rate
while the program trims the log (ByLines, keeping a second of the writer's
lines) until N trims have cut something; the log is looked at after every
trim, and a line missing between two lines of a look was lost. Prints, per
file system and rate, the lines written, the lines lost, the trims (all,
and those that cut), the trims that lost lines, and the lines lost per
1,000 trims that cut. Needs root (to
mount); not a test: it asserts nothing about the figures.

    bench/writer_loss.py --stoppel build/stoppel --trims 300
"""

import argparse
import contextlib
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import (IMAGE_FILE_SYSTEMS, can_collapse, loop_mounted, mount_tmpfs,  # noqa: E402
                     trims_under_writer, unmount)


@contextlib.contextmanager
def tmpfs():
    with tempfile.TemporaryDirectory(prefix="stoppel-tmpfs-") as tmp:
        point = os.path.join(tmp, "mnt")
        try:
            mount_tmpfs(point, "size=256m")
        except Exception as e:
            raise OSError(f"mount -t tmpfs failed: {e}")
        try:
            yield point
        finally:
            unmount(point)


FILE_SYSTEMS = {"tmpfs": tmpfs, "btrfs": lambda: loop_mounted(IMAGE_FILE_SYSTEMS["btrfs"])}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stoppel", default=os.path.join(HERE, "..", "build", "stoppel"))
    parser.add_argument("--trims", type=int, default=300, help="trims that cut, per measure")
    parser.add_argument("--rates", default="1000,5000", help="lines a second, comma-separated")
    parser.add_argument("--file-systems", default="tmpfs,btrfs")
    opts = parser.parse_args()
    rates = [int(r) for r in opts.rates.split(",")]
    stoppel = os.path.abspath(opts.stoppel)
    print(f"program {stoppel}; {opts.trims} trims that cut per measure; ByLines keeping one "
          f"second of the writer's lines; rates {rates} lines/s; {os.cpu_count()} cores; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'file system':<12} {'rate':>6} {'written':>9} {'lost':>6} {'trims':>6} "
          f"{'cutting':>7} {'losing':>7} {'lost/1000 cuts':>15}  problems")
    for name in opts.file_systems.split(","):
        for rate in rates:
            try:
                with FILE_SYSTEMS[name]() as point:
                    collapse = can_collapse(point)
                    run = trims_under_writer(stoppel, point, rate, rate, opts.trims,
                                             10 * opts.trims + 1000, gaps_allowed=True)
            except OSError as e:
                print(f"{name:<12} {rate:>6}  not measured: {e}")
                continue
            print(f"{name:<12} {rate:>6} {run.written:>9} {run.lost:>6} {run.trims:>6} "
                  f"{run.cutting:>7} {run.losing:>7} {1000 * run.lost / max(run.cutting, 1):>15.1f}  "
                  f"{'; '.join(run.problems[:3]) or '-'}"
                  + ("  (this file system can collapse)" if collapse else ""))
    print(f"load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
