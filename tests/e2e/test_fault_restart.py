"""A trim killed at any point is finished after a restart that changed the
device number of the log's file system.

The kill sweep of test_fault_kill.py (a kill before every file-changing
call of a trim, for every kind, keeping a part shorter and longer than the
part cut, with LF and CR LF lines) on an ext4 image: after each kill the
image is unmounted, attached through another loop device and mounted
again, as after a restart that found the disks in another order; a daemon
appends two lines and the program runs once more. The log must hold
exactly what uninterrupted runs give, byte for byte, and its directory
nothing else. Needs root and loop devices; fails in CI without them."""

import dataclasses
import os

from harness import ReattachedImage, finish, leave_out, run_named, skip
from test_fault_kill import CONFIGS, OPTS, SCRATCH, have_faketime, sweep

WHERE = "ext4 attached anew"


def main():
    if not have_faketime():
        skip("faketime is not installed")
    if os.geteuid() != 0:
        skip("attaching a loop device needs root")
    try:
        image = ReattachedImage()
        image.__enter__()
    except OSError as e:
        if leave_out("the sweep across a restart", str(e)):
            finish(0, 0, 1)
        finish(0, 1)
    try:
        SCRATCH[WHERE] = image.point
        changed = []

        def restart():
            before, after = image.remount()
            changed.append(before != after)
            return [] if before != after else [f"the device number stayed {before}"]

        tests = [(f"killed, restarted, appended, run again: {c.name}",
                  lambda c=c: sweep(c, False, restart))
                 for c in (dataclasses.replace(c, where=WHERE) for c in CONFIGS)]
        passed, failed = run_named(tests, OPTS.only, limit=12)
        if passed and not any(changed):
            print("FAIL no restart changed the device number")
            failed += 1
    finally:
        image.__exit__(None, None, None)
    finish(passed, failed)


if __name__ == "__main__":
    main()
