"""A full disk, for real: a small tmpfs mounted for each case holds the log,
and the free space left on it is set exactly. The work file cannot be
written (result 8), no inode is left for the work file (result 7), room for
the work file alone leaves no room for the record (result 9), room for the
work file and a few blocks is enough. A tmpfs cannot collapse a range out
of a file, so there the log is cut to length; when that cut fails, the next
run finishes it. Each for every trimmer; the log is checked byte for byte
and the work file and the record must be gone in the end."""

import os

from harness import (FAULT_KEPT, FAULT_LOG, MSG_REPLACE_FAILED, MSG_WORK_NOT_CLOSED,
                     MSG_WORK_NOT_OPENED, PRESENT, RECORD, TRIMMERS, WORK_FILE, Case, NextRun,
                     announce, bytes_report, date_report, earlier_finished, fault_env, fault_shim,
                     faults_injected, file_detail, lines_report, main, mount_refused, mount_tmpfs,
                     parse_args, partly_written, skip, summary, unmount)

PAGE = 4096
MARKER_SIZE = 97  # the marker line: "#stoppel-cut", the nonce and three numbers
DISK = "disk"  # the mount point, in the case's directory
LOG = f"{DISK}/log"


def on_disk(log: bytes, free: int, options: str = "size=1m"):
    """A setup that mounts the tmpfs, puts the log on it and leaves `free`
    bytes of space (a multiple of the page size)."""
    def setup(tmp):
        point = os.path.join(tmp, DISK)
        mount_tmpfs(point, options)
        with open(os.path.join(point, "log"), "wb") as f:
            f.write(log)
        st = os.statvfs(point)
        spare = st.f_bavail * st.f_frsize - free
        if spare > 0:
            fd = os.open(os.path.join(point, "filler"), os.O_CREAT | os.O_WRONLY, 0o600)
            try:
                os.posix_fallocate(fd, 0, spare)
            finally:
                os.close(fd)
        st = os.statvfs(point)
        if st.f_bavail * st.f_frsize != free:
            raise RuntimeError(f"could not leave {free} bytes free on the tmpfs")
    return setup


def unmount_disk(tmp):
    unmount(os.path.join(tmp, DISK))


def pages(n: int) -> int:
    return (n + PAGE - 1) // PAGE * PAGE


def full_disk_cases():
    """Not a byte is free. The tmpfs cannot collapse, so the new content goes
    into the work file before the log is touched: that write fails, and the
    log stays as it was."""
    return [Case(f"{t.kind}: disk full while the work file is written", config=t.config(LOG),
                 setup=on_disk(FAULT_LOG, 0), teardown=unmount_disk, faketime=t.faketime,
                 stdout=announce(LOG) + t.report + MSG_WORK_NOT_CLOSED +
                 file_detail(f"disk/{WORK_FILE}", "Datenträger voll") + summary(1, 1),
                 expect_files={LOG: FAULT_LOG})
            for t in TRIMMERS]


def no_inode_cases():
    """The tmpfs has inodes for its root, the log and the filler only: the
    work file cannot be created."""
    return [Case(f"{t.kind}: no inode left for the work file", config=t.config(LOG),
                 setup=on_disk(FAULT_LOG, 64 * PAGE, "size=1m,nr_inodes=3"),
                 teardown=unmount_disk, faketime=t.faketime,
                 stdout=announce(LOG) + MSG_WORK_NOT_OPENED +
                 file_detail(f"disk/{WORK_FILE}", "Datenträger voll") + summary(1, 1),
                 expect_files={LOG: FAULT_LOG})
            for t in TRIMMERS]


# 2048 lines of 31 characters and a bare LF: 64 KiB. Each trimmer cuts the
# first line only (the only one dated before 7 March), so the new content is
# the other 2047 lines as they were.
GROW_LINES = [b"%02d.03.1994 growing line %07d" % (1 if i == 0 else 10, i) for i in range(2048)]
GROW_LOG = b"".join(line + b"\n" for line in GROW_LINES)
GROW_NEW = GROW_LOG[32:]
GROW_ENTRIES = [
    ("ByLines", f'{LOG},no,ByLines,"",2047', None, lines_report(2048, 2047, 1, 0)),
    ("ByBytes", f'{LOG},no,ByBytes,"",{len(GROW_LOG) - 31}', None,
     bytes_report(len(GROW_LOG), len(GROW_LOG) - 31, 31, 0)),
    ("ByDate", f'{LOG},yes,ByDate,"%d.%m.%Y",9', "1994-03-15 12:00:00",
     date_report("1.3.94", "7.3.94", "10.3.94", 1, 2048, 0)),
]


def room_cases():
    """The new content is never longer than the log, but the replacement
    needs a few blocks besides the work file: the record, and a marker
    appended to the log. With room for the work file alone the record cannot
    be made and the log stays as it was; with the work file's size and
    64 KiB more, the log is trimmed to exactly the lines kept."""
    cases = []
    for kind, entry, faketime, report in GROW_ENTRIES:
        for name, free, after, tail in [
                ("room for the work file alone is not enough", pages(len(GROW_NEW)), GROW_LOG,
                 MSG_REPLACE_FAILED + file_detail(LOG, "Datenträger voll") + summary(1, 1)),
                ("room for the work file and a few blocks is enough",
                 pages(len(GROW_NEW)) + 64 * 1024, GROW_NEW, summary(1)),
        ]:
            cases.append(Case(
                f"{kind}: {name}", config=entry.encode() + b"\n",
                setup=on_disk(GROW_LOG, free), teardown=unmount_disk, faketime=faketime,
                stdout=announce(LOG) + report + tail,
                expect_files={LOG: after, f"{DISK}/{RECORD}": None}))
    return cases


# What each trimmer reports for FAULT_KEPT, which it keeps whole.
KEPT_REPORTS = {
    "ByLines": lines_report(4, 4, 0, 0),
    "ByBytes": bytes_report(len(FAULT_KEPT), len(FAULT_KEPT), 0, 0),
    "ByDate": date_report("7.3.94", "7.3.94", "10.3.94", 0, 4, 0),
}


def cut_fails_cases(shim):
    """When the cut to length fails, the log holds the new content, the rest
    of the old log and the marker appended before it was touched; the record
    and the work file stay (result 14), and the next run finishes the cut
    and then trims the log as usual."""
    def check(tmp, _stdout):
        problems = []
        with open(os.path.join(tmp, LOG), "rb") as f:
            log = f.read()
        rest = FAULT_LOG[len(FAULT_KEPT):]
        marked = log.startswith(FAULT_KEPT + rest + b"#stoppel-cut ") and log.endswith(b"\n")
        if not marked or len(log) != len(FAULT_LOG) + MARKER_SIZE:
            problems.append(f"the log is not the new content, the old rest and a marker: {log!r}")
        if faults_injected(tmp) != 1:
            problems.append("the cut was not refused once")
        return problems
    return [Case(f"{t.kind}: cutting the log to length fails", config=t.config(LOG),
                 setup=on_disk(FAULT_LOG, 64 * PAGE), teardown=unmount_disk,
                 faketime=t.faketime, env=fault_env(shim, "ftruncate", LOG, "EIO"),
                 stdout=announce(LOG) + t.report + partly_written(LOG, "Ein-/Ausgabefehler") +
                 summary(1, 1),
                 expect_files={f"{DISK}/{RECORD}": PRESENT, f"{DISK}/{WORK_FILE}": FAULT_KEPT},
                 check=check,
                 next_runs=[NextRun(
                     stdout=announce(LOG) + earlier_finished(LOG) + KEPT_REPORTS[t.kind] +
                     summary(1),
                     expect_files={LOG: FAULT_KEPT, f"{DISK}/{RECORD}": None})])
            for t in TRIMMERS]


if __name__ == "__main__":
    stoppel = parse_args().stoppel
    reason = mount_refused()
    if reason:
        skip(reason)
    main(full_disk_cases() + no_inode_cases() + room_cases() +
         cut_fails_cases(fault_shim(stoppel)), needs_faketime=True)
