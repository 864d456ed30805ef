"""Failures that no real condition reaches, injected below the real program
with the fault shim (tests/shim): a close that fails, a sync that fails, a
deletion that fails once or for good, a read error in the middle of a log,
a failure at each step of the replacement, before the log is touched and
after (then the next run finishes it). Each case checks the messages, the
result (through the run summary) or the exit status, the log's bytes, the
work file and the record, and that the fault was really injected.

The work-file procedure is the same for the three trimmers, and every one of
these failures is unit-tested for each trimmer on the in-memory Env
(tests/unit/trim_job_test.cc, work_file_test.cc, replace_log_test.cc); here
each runs once, through the line trimmer, for the real calls. The read
errors, which each trimmer meets in its own pass, run for each."""


import os

from harness import (FAULT_KEPT, FAULT_LOG, MSG_DELETE_FAILED, MSG_FATAL_DELETE,
                     MSG_LOG_NOT_CLOSED, MSG_READ_FAILED, MSG_REPLACE_FAILED,
                     MSG_WORK_NOT_CLOSED, PRESENT, RECORD, TRIMMERS, WORK_FILE, Case, NextRun,
                     announce, bytes_report, crlf, date_head, earlier_finished, earlier_not_finished,
                     earlier_nothing_left, fault_env, fault_shim, faults_injected, file_detail,
                     injected, lines_report, main, parse_args, partly_written, percent,
                     summary)

SHIM = fault_shim(parse_args().stoppel)


# A log whose new content spans more than one block: 600 CR LF lines of 29
# bytes. With a smaller new content the whole of it goes to the log with the
# program's own append, and nothing is written over the log's start.
LONG_LOG = crlf(*[f"{1 + i // 60:02d}.03.1994 long entry {i:05d}" for i in range(600)])


class Fixture:
    """A log, the line trimmer's entry for it, what the trimmer prints, the
    new content, and what a run on the new content prints."""

    def __init__(self, log, keep, total):
        self.log = log
        self.config = b'log,no,ByLines,"",%d\n' % keep
        cut = total - keep
        self.report = lines_report(total, keep, cut, percent(cut, total))
        self.new = b"".join(log.splitlines(keepends=True)[cut:])
        self.again = lines_report(keep, keep, 0, 0)


SHORT = Fixture(FAULT_LOG, 4, 10)
LONG = Fixture(LONG_LOG, 300, 600)
# Keeping 599 of 600 lines, the new content is to be written over the
# blocks it is taken from: it goes into the work file first. With less
# kept, it stays where it is in the log until the cut, and the work file is
# not written.
ALMOST_ALL = Fixture(LONG_LOG, 599, 600)


def marked(fixture):
    """A check that the log ends with the program's own append: a marker
    line and then the new content's last (partial) block."""
    def check(tmp, _stdout):
        path = os.path.join(tmp, "log")
        block = os.stat(path).st_blksize
        with open(path, "rb") as f:
            log = f.read()
        tail = fixture.new[(len(fixture.new) - 1) // block * block:]
        at = log.rfind(b"#stoppel-cut ")
        if at < len(fixture.log) or not log.endswith(b"\n" + tail) or log.find(b"\n", at) + 1 != \
                len(log) - len(tail):
            return [f"the log does not end with a marker and the new content's last block: "
                    f"{log[-len(tail) - 200:]!r}"]
        return []
    return check


def both(*checks):
    return lambda tmp, stdout: [p for c in checks for p in c(tmp, stdout)]


# A failure with its fault and what follows the statistics, through the line
# trimmer: (name, fixture, call, path, errno, skip, cause, left). What is
# left: "as it was" (result 9, or the message of the failure, the log
# untouched, no record), or, for a failure after the log was touched,
# "marked" (result 14: the log carries the program's own append, the record
# and the work file stay, and the next run finishes the cut) or "cut" (the
# same, but the cut was made: the next run finds nothing left to do). The
# work file (empty: the new content is the log's own bytes) and the record
# must be gone in the end, and every fault is injected once.
IO_ERROR = "Ein-/Ausgabefehler"
FAILURES = [
    ("close of the log fails", SHORT, "close", "log", "EIO", 0,
     MSG_LOG_NOT_CLOSED + file_detail("log", IO_ERROR), "as it was"),
    ("close of the work file fails", SHORT, "close", WORK_FILE, "EIO", 0,
     MSG_WORK_NOT_CLOSED + file_detail(WORK_FILE, IO_ERROR), "as it was"),
    ("write of the work file fails", ALMOST_ALL, "pwrite", WORK_FILE, "ENOSPC", 0,
     MSG_WORK_NOT_CLOSED + file_detail(WORK_FILE, "Datenträger voll"), "as it was"),
    # The second open of the log opens it for overwriting.
    ("log cannot be opened for overwriting", SHORT, "open", "log", "EACCES", 1,
     MSG_REPLACE_FAILED + file_detail("log", "keine Berechtigung"), "as it was"),
    # The first fallocate of the log reserves the space for the new content.
    ("space for the new content cannot be reserved", SHORT, "fallocate", "log", "ENOSPC", 0,
     MSG_REPLACE_FAILED + file_detail("log", "Datenträger voll"), "as it was"),
    ("the record cannot be made", SHORT, "open", RECORD, "EACCES", 0,
     MSG_REPLACE_FAILED + file_detail("log", "keine Berechtigung"), "as it was"),
    ("the record cannot be synced", SHORT, "fdatasync", RECORD, "EIO", 0,
     MSG_REPLACE_FAILED + file_detail("log", IO_ERROR), "as it was"),
    # The program's own append is the first write into the log; when not a
    # byte of it is written, the log is untouched and the record goes.
    ("the program's own append fails", SHORT, "write", "log", "EIO", 0,
     MSG_REPLACE_FAILED + file_detail("log", IO_ERROR), "as it was"),
    # From here on the log is marked as under way.
    ("sync of the program's own append fails", SHORT, "fdatasync", "log", "EIO", 0,
     partly_written("log", IO_ERROR), "marked"),
    ("overwriting the log fails", LONG, "pwrite", "log", "EIO", 0,
     partly_written("log", IO_ERROR), "marked"),
    ("sync of the rewritten log fails", LONG, "fdatasync", "log", "EIO", 1,
     partly_written("log", IO_ERROR), "marked"),
    # The third fallocate of the log collapses the old rest out of it (the
    # second asks whether the file system can).
    ("collapsing the old rest out fails", SHORT, "fallocate", "log", "EIO", 2,
     partly_written("log", IO_ERROR), "marked"),
    ("sync of the collapsed log fails", SHORT, "fdatasync", "log", "EIO", 2,
     partly_written("log", IO_ERROR), "cut"),
]


def failure_cases():
    cases = []
    for name, fixture, call, path, error, skip, messages, left in FAILURES:
        stdout = announce("log") + fixture.report + messages + summary(1, 1)
        env = fault_env(SHIM, call, path, error, 1, skip)
        if left == "as it was":
            cases.append(Case(f"ByLines: {name}", config=fixture.config,
                              files={"log": fixture.log}, env=env, stdout=stdout,
                              expect_files={"log": fixture.log, RECORD: None},
                              check=injected(1)))
            continue
        cut = left == "cut"
        again = announce("log") + (earlier_nothing_left("log") if cut else earlier_finished("log"))
        cases.append(Case(
            f"ByLines: {name}", config=fixture.config, files={"log": fixture.log}, env=env,
            stdout=stdout,
            expect_files={"log": fixture.new if cut else PRESENT, RECORD: PRESENT,
                          WORK_FILE: b""},
            check=injected(1) if cut else both(injected(1), marked(fixture)),
            next_runs=[NextRun(stdout=again + fixture.again + summary(1),
                               expect_files={"log": fixture.new, RECORD: None})]))
    return cases


def work_file_sync_cases():
    """The work file is synced before the record is made when the new
    content is to be written over the blocks it was taken from; when that
    sync fails, the log is left as it was. Where the new content lies in the
    log beyond the blocks written over, the record names those bytes and no
    sync of the work file is needed, so the fault never fires."""
    return [
        Case("ByLines: keeping 599 of 600 lines, the sync of the work file fails",
             config=ALMOST_ALL.config, files={"log": LONG_LOG},
             env=fault_env(SHIM, "fdatasync", WORK_FILE, "EIO"),
             stdout=announce("log") + ALMOST_ALL.report + MSG_WORK_NOT_CLOSED +
             file_detail(WORK_FILE, IO_ERROR) + summary(1, 1),
             expect_files={"log": LONG_LOG, RECORD: None}, check=injected(1)),
        Case("ByLines: keeping 300 of 600 lines needs no sync of the work file",
             config=LONG.config, files={"log": LONG_LOG},
             env=fault_env(SHIM, "fdatasync", WORK_FILE, "EIO"),
             stdout=announce("log") + LONG.report + summary(1),
             expect_files={"log": LONG.new, RECORD: None}, check=injected(0)),
    ]


EARLIER = b"new content kept by an earlier version's failed run\r\n"


def earlier_run_cases():
    """What a failed replacement leaves is finished by a later run: a run
    that cannot finish it either leaves the record for the one after; a log
    reached through a link has its record beside the file, where the next
    run, reaching it the same way, finds it. A file in which an earlier
    version kept a log's new content ("<log>.gekuerzt") is left alone."""
    t = TRIMMERS[0]
    sync_fails = fault_env(SHIM, "fdatasync", "log", "EIO")
    return [
        Case(f"{t.kind}: the next run cannot finish the cut either, the run after does",
             config=t.config(), files={"log": FAULT_LOG}, faketime=t.faketime, env=sync_fails,
             stdout=announce("log") + t.report + partly_written("log", IO_ERROR) + summary(1, 1),
             expect_files={RECORD: PRESENT}, check=injected(1),
             next_runs=[
                 NextRun(env=sync_fails,
                         stdout=announce("log") + earlier_not_finished("log", IO_ERROR) +
                         summary(1, 1),
                         expect_files={RECORD: PRESENT, WORK_FILE: b""}),
                 NextRun(stdout=announce("log") + earlier_finished("log") + SHORT.again +
                         summary(1),
                         expect_files={"log": FAULT_KEPT, RECORD: None}),
             ]),
        Case(f"{t.kind}: a log reached through a link has its record beside the file",
             config=t.config("here/log"), files={"there/a.log": FAULT_LOG}, dirs=["here"],
             setup=lambda tmp: os.symlink("../there/a.log", os.path.join(tmp, "here/log")),
             faketime=t.faketime, env=fault_env(SHIM, "fdatasync", "there/a.log", "EIO"),
             stdout=announce("here/log") + t.report + partly_written("here/log", IO_ERROR) +
             summary(1, 1),
             expect_files={f"there/{RECORD}": PRESENT, f"there/{WORK_FILE}": b"",
                           f"here/{RECORD}": None}, check=injected(1),
             next_runs=[NextRun(stdout=announce("here/log") + earlier_finished("there/a.log") +
                                SHORT.again + summary(1),
                                expect_files={"there/a.log": FAULT_KEPT,
                                              f"there/{RECORD}": None})]),
        Case(f"{t.kind}: a run that succeeds leaves kept new content alone", config=t.config(),
             files={"log": FAULT_LOG, "log.gekuerzt": EARLIER}, faketime=t.faketime,
             stdout=announce("log") + t.report + summary(1),
             expect_files={"log": FAULT_KEPT, "log.gekuerzt": EARLIER}),
    ]


def collapse_refused_cases():
    """The second fallocate of the log collapses the old rest out of it;
    where that is refused, the log is cut to its length instead."""
    return [Case(f"{t.kind}: collapse refused, the log is cut to length", config=t.config(),
                 files={"log": FAULT_LOG}, faketime=t.faketime,
                 env=fault_env(SHIM, "fallocate", "log", "EOPNOTSUPP", "always", 1),
                 stdout=announce("log") + t.report + summary(1),
                 expect_files={"log": FAULT_KEPT}, check=injected(1))
            for t in TRIMMERS[:1]]


def deletion_cases():
    """The final deletion of the work file fails once, or for good. The
    line and byte trimmers report it, try once more and give 10 (or end the
    run with status 10 when that fails too); the date trimmer ends the run
    at once. The log is trimmed in every case. The line trimmer stands for
    the byte trimmer, and the date trimmer's first failure ends the run."""
    cases = []
    for t in (TRIMMERS[0], TRIMMERS[2]):
        date = t.kind == "ByDate"
        for times in ((1,) if date else (1, "always")):
            once = times == 1
            busy = file_detail(WORK_FILE, "in Benutzung")
            if date:
                tail, status, count, left = MSG_FATAL_DELETE + busy, 10, 1, True
            elif once:
                tail, status, count, left = MSG_DELETE_FAILED + busy + summary(1, 1), 0, 1, False
            else:
                tail, status, count, left = (MSG_DELETE_FAILED + busy + MSG_FATAL_DELETE + busy,
                                             10, 2, True)
            cases.append(Case(
                f"{t.kind}: final deletion fails {'once' if once else 'for good'}",
                config=t.config(), files={"log": FAULT_LOG}, faketime=t.faketime,
                env=fault_env(SHIM, "unlink", WORK_FILE, "EBUSY", times),
                stdout=announce("log") + t.report + tail, status=status,
                expect_files={"log": FAULT_KEPT, WORK_FILE: b"" if left else None},
                no_work_file=not left, check=injected(count)))
    return cases


# A log of 3 MiB, larger than the blocks the program reads, so that a read
# error at 1.5 MiB comes in the middle of a pass. 49152 lines of 64 bytes,
# dated 1 to 12 March 1994 in runs of 4096 lines.
BIG_LINES = 49152
BIG_LOG = b"".join(b"%02d.03.1994 line %08d " % (1 + i // 4096, i) + b"x" * 37 + b"\r\n"
                   for i in range(BIG_LINES))
BAD_SPOT = 3 * 1024 * 1024 // 2


def bytes_kept(keep):
    """What the byte trimmer prints for BIG_LOG and `keep` bytes, where the
    cut offset is the line feed before the first kept line."""
    size = len(BIG_LOG)
    cut = size - keep - 1
    return bytes_report(size, keep + 1, cut, percent(cut, size))


def read_error_cases():
    """A read error in the middle of the log: the entry fails with its own
    message after the usual clean-up, and the log is never replaced from what
    was read up to there."""
    size = len(BIG_LOG)
    cases = []
    for kind, entry, faketime, printed in [
            # The count pass meets the bad spot before any statistics.
            ("ByLines", 'log,no,ByLines,"",100', None, b""),
            # Keeping 2 MiB, to be written over the blocks it is taken
            # from: filling the work file runs into it, before the log is
            # touched.
            ("ByBytes", 'log,no,ByBytes,"",2097152', None, bytes_kept(2 * 1024 * 1024)),
            # The first dated line is read; the main pass runs into it.
            ("ByDate", 'log,yes,ByDate,"%d.%m.%Y",5', "1994-03-15 12:00:00",
             date_head("1.3.94", "11.3.94")),
    ]:
        cases.append(Case(
            f"{kind}: read error in the middle of the log", config=entry.encode() + b"\n",
            files={"log": BIG_LOG}, faketime=faketime,
            env=fault_env(SHIM, "pread", "log", "EIO", "always", offset=BAD_SPOT),
            stdout=announce("log") + printed + MSG_READ_FAILED + file_detail("log", IO_ERROR) +
            summary(1, 1),
            expect_files={"log": BIG_LOG}, check=read_error_seen))
    return cases


def read_error_seen(tmp, _stdout):
    return [] if faults_injected(tmp) >= 1 else ["no read error was injected"]


def byte_trimmer_reads_only_the_kept_part():
    """The byte trimmer reads the log only from near its cut point on: a bad
    spot early in the part it cuts is never read, and the entry succeeds.
    A bad spot in the part it keeps is first read where that part is copied
    within the log, after the log was marked as under way: the entry fails
    with result 14, and the next run, reading it, finishes the cut."""
    keep = 1024 * 1024  # the cut point is the first byte of a line
    size = len(BIG_LOG)
    config = b'log,no,ByBytes,"",%d\n' % keep
    return [
        Case("ByBytes: a bad spot early in the cut part is never read", config=config,
             files={"log": BIG_LOG},
             env=fault_env(SHIM, "pread", "log", "EIO", "always", offset=64 * 1024),
             stdout=announce("log") + bytes_kept(keep) + summary(1),
             expect_files={"log": BIG_LOG[size - keep:]}, check=injected(0)),
        Case("ByBytes: a bad spot in the kept part, read when it is copied", config=config,
             files={"log": BIG_LOG},
             env=fault_env(SHIM, "pread", "log", "EIO", "1", offset=size - keep // 2),
             stdout=announce("log") + bytes_kept(keep) + partly_written("log", IO_ERROR) +
             summary(1, 1),
             expect_files={RECORD: PRESENT}, check=injected(1),
             next_runs=[NextRun(stdout=announce("log") + earlier_finished("log") +
                                bytes_report(keep, keep, 0, 0) + summary(1),
                                expect_files={"log": BIG_LOG[size - keep:], RECORD: None})]),
    ]


if __name__ == "__main__":
    main(failure_cases() + work_file_sync_cases() + earlier_run_cases() +
         collapse_refused_cases() + deletion_cases() + read_error_cases() +
         byte_trimmer_reads_only_the_kept_part(), needs_faketime=True)
