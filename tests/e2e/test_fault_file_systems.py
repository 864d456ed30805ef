"""A busy writer on real file systems.

A writer appends a numbered line every 0.2 ms (O_APPEND, one write a line)
while the program trims the same log (ByLines) again and again, on fresh
loop-mounted ext4, XFS and btrfs images, until 40 trims have cut something.
After every trim the log must be whole numbered lines in order; once the
writer has stopped and one more trim ran, the log must hold exactly the
last lines up to the writer's last. On ext4 and XFS, which can collapse a
range out of a file, no line may be missing anywhere. On btrfs, which
cannot, a line appended between the program's last look and its cut can
be lost: there no line may be doubled, merged or out of order, and the
number lost is printed.

Needs root, mount -o loop and the mkfs of each file system (e2fsprogs,
xfsprogs, btrfs-progs); where the machine refuses, the file system is
skipped (and in CI, where nothing may be skipped, fails)."""

import os

from harness import (IMAGE_FILE_SYSTEMS, finish, leave_out, loop_mounted, parse_args, report,
                     trims_under_writer)

OPTS = parse_args()
RATE = 5000  # lines a second: one every 0.2 ms
KEEP = 5000  # a second of the writer's lines: every line is in the log at a look
TRIMS = 40  # trims that cut something
MAX_TRIMS = 400

# The file systems, and whether a line may be lost there (no collapse).
FILE_SYSTEMS = [("ext4", False), ("xfs", False), ("btrfs", True)]


def main():
    passed = failed = skipped = 0
    for name, lossy in FILE_SYSTEMS:
        title = f"a writer appends every 0.2 ms while the log is trimmed, on {name}"
        if OPTS.only and OPTS.only not in title:
            continue
        if os.geteuid() != 0:
            reason = "mounting an image needs root"
        else:
            try:
                with loop_mounted(IMAGE_FILE_SYSTEMS[name]) as point:
                    run = trims_under_writer(OPTS.stoppel, point, RATE, KEEP, TRIMS, MAX_TRIMS,
                                             gaps_allowed=lossy)
                print(f"     {run.trims} trims, {run.cutting} of them cutting, "
                      f"{run.written} lines written, {run.lost} lost")
                if not lossy and run.lost:
                    run.problems.append(f"{run.lost} lines lost")
                if report(title, run.problems, limit=20):
                    passed += 1
                else:
                    failed += 1
                continue
            except OSError as e:
                reason = str(e)
        if leave_out(title, reason):
            skipped += 1
        else:
            failed += 1
    finish(passed, failed, skipped)


if __name__ == "__main__":
    main()
