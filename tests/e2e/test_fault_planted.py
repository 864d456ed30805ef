"""The work file cannot be turned against another file. An entry named
"$cuttemp.$$$" that is a symbolic link (to another file, to the log, to
nothing), a hard link (of another file, of the log) or a FIFO is never opened
through nor removed: the entry fails with the message of the work file and
result 7 (a hard link of the log gives the log a second name, so the log
itself is refused first: result 6), and every file is byte for byte as it
was. A directory whose lock
another run holds is not touched either, not even a leftover work file in it
(it may be that run's). Each for every trimmer."""

import fcntl
import os
import stat

from harness import (FAULT_LOG, TRIMMERS, WORK_FILE, Case, announce, log_not_opened, main,
                     other_run_in_directory, summary, work_in_the_way)

VICTIM = "elsewhere/victim.txt"
VICTIM_BYTES = b"precious, must never change\r\n" * 3
REFUSED = announce("log") + work_in_the_way(WORK_FILE) + summary(1, 1)
LOG_REFUSED = (announce("log") +
               log_not_opened("log", "hat mehrere Namen (harte Links), wird nicht gekürzt") +
               summary(1, 1))
LOCKED = announce("log") + other_run_in_directory("log") + summary(1, 1)


def planted(make):
    """A setup that plants the work file's entry with make(tmp, work_path)
    and a check that afterwards the entry is the same entry as before."""
    seen = {}

    def setup(tmp):
        work = os.path.join(tmp, WORK_FILE)
        make(tmp, work)
        seen["entry"] = os.lstat(work)
        seen["link"] = os.readlink(work) if os.path.islink(work) else None

    def check(tmp, _stdout):
        work = os.path.join(tmp, WORK_FILE)
        try:
            now = os.lstat(work)
        except FileNotFoundError:
            return ["the planted entry was removed"]
        before = seen["entry"]
        problems = []
        if (now.st_ino, stat.S_IFMT(now.st_mode), now.st_nlink) != \
                (before.st_ino, stat.S_IFMT(before.st_mode), before.st_nlink):
            problems.append("the planted entry was replaced or changed")
        if seen["link"] is not None and os.readlink(work) != seen["link"]:
            problems.append("the symbolic link points elsewhere")
        return problems
    return setup, check


def symlink_to(target):
    return lambda tmp, work: os.symlink(target, work)


def hardlink_of(rel):
    return lambda tmp, work: os.link(os.path.join(tmp, rel), work)


def fifo(tmp, work):
    os.mkfifo(work)


def absolute_symlink(tmp, work):
    os.symlink(os.path.join(tmp, VICTIM), work)


# (what is planted, how, the output)
PLANTS = [
    ("symbolic link to another file", symlink_to(VICTIM), REFUSED),
    ("absolute symbolic link to another file", absolute_symlink, REFUSED),
    ("symbolic link to the log", symlink_to("log"), REFUSED),
    ("dangling symbolic link", symlink_to("elsewhere/not-there"), REFUSED),
    ("hard link of another file", hardlink_of(VICTIM), REFUSED),
    ("hard link of the log", hardlink_of("log"), LOG_REFUSED),
    ("FIFO", fifo, REFUSED),
]


def planted_cases():
    cases = []
    for t in TRIMMERS:
        for name, make, stdout in PLANTS:
            setup, check = planted(make)
            cases.append(Case(
                f"{t.kind}: {name} named like the work file", config=t.config(),
                files={"log": FAULT_LOG, VICTIM: VICTIM_BYTES}, faketime=t.faketime,
                setup=setup, check=check, stdout=stdout,
                expect_files={"log": FAULT_LOG, VICTIM: VICTIM_BYTES}, no_work_file=False))
    return cases


def lock_held(leftover):
    """Setup and teardown that hold an exclusive flock on the case's
    directory, as another run working there does, and optionally plant that
    run's work file."""
    held = {}

    def setup(tmp):
        if leftover:
            with open(os.path.join(tmp, WORK_FILE), "wb") as f:
                f.write(VICTIM_BYTES)
        held["fd"] = os.open(tmp, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(held["fd"], fcntl.LOCK_EX | fcntl.LOCK_NB)

    def teardown(_tmp):
        if "fd" in held:
            os.close(held.pop("fd"))
    return setup, teardown


def lock_cases():
    cases = []
    for t in TRIMMERS:
        for leftover in (False, True):
            setup, teardown = lock_held(leftover)
            expect = {"log": FAULT_LOG, WORK_FILE: VICTIM_BYTES if leftover else None}
            cases.append(Case(
                f"{t.kind}: directory locked by another run"
                + (", its work file there" if leftover else ""),
                config=t.config(), files={"log": FAULT_LOG}, faketime=t.faketime,
                setup=setup, teardown=teardown, stdout=LOCKED, expect_files=expect,
                no_work_file=not leftover))
    return cases


if __name__ == "__main__":
    main(planted_cases() + lock_cases(), needs_faketime=True)
