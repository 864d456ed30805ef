"""Failures that no real condition reaches, injected below the real program
with the fault shim (tests/shim): a close that fails, a sync that fails, a
deletion that fails once or for good, a read error in the middle of a log,
a failure while the log is being overwritten. Each case checks the messages,
the result (through the run summary) or the exit status, the log's bytes,
the work file, and that the fault was really injected.

The work-file procedure is the same for the three trimmers, and every one of
these failures is unit-tested for each trimmer on the in-memory Env
(tests/unit/trim_job_test.cc, work_file_test.cc, replace_log_test.cc); here
each runs once, through the line trimmer, for the real calls. The read
errors, which each trimmer meets in its own pass, run for each."""


import os

from harness import (FAULT_KEPT, FAULT_LOG, MSG_DELETE_FAILED, MSG_FATAL_DELETE,
                     MSG_LOG_NOT_CLOSED, MSG_READ_FAILED, MSG_REPLACE_FAILED,
                     MSG_WORK_NOT_CLOSED, TRIMMERS, WORK_FILE, Case, announce, date_head,
                     fault_env, fault_shim, faults_injected, file_detail, main, msg_partly_written, parse_args,
                     percent, stat_line, summary, crlf, lines_report)

SHIM = fault_shim(parse_args().stoppel)


def injected(count):
    """A check that the shim injected exactly `count` faults."""
    def check(tmp, _stdout):
        got = faults_injected(tmp)
        return [] if got == count else [f"{got} faults injected, expected {count}"]
    return check


# A failure with its fault and what follows the statistics, for every kind:
# (name, call, path, errno, times, skip, messages, log after, the new
# content kept, faults injected). The log after is "orig" (FAULT_LOG),
# "kept" (FAULT_KEPT) or "overwritten" (the new content over the start of
# the old log, not yet cut); the new content is kept in log.gekuerzt ("kept") or
# nowhere (None). The work file must be gone in every case.
IO_ERROR = "Ein-/Ausgabefehler"
PARTLY = (MSG_REPLACE_FAILED + file_detail("log", IO_ERROR) +
          msg_partly_written("log.gekuerzt"))
FAILURES = [
    ("close of the log fails", "close", "log", "EIO", 1, 0,
     MSG_LOG_NOT_CLOSED + file_detail("log", IO_ERROR), "orig", None, 1),
    ("close of the work file fails", "close", WORK_FILE, "EIO", 1, 0,
     MSG_WORK_NOT_CLOSED + file_detail(WORK_FILE, IO_ERROR), "orig", None, 1),
    ("write of the work file fails", "write", WORK_FILE, "ENOSPC", 1, 0,
     MSG_WORK_NOT_CLOSED + file_detail(WORK_FILE, "Datenträger voll"), "orig", None, 1),
    # The first fallocate of the log reserves the space for the new content.
    ("space for the new content cannot be reserved", "fallocate", "log", "ENOSPC", 1, 0,
     MSG_REPLACE_FAILED + file_detail("log", "Datenträger voll"), "orig", None, 1),
    # The second open of the log opens it for overwriting.
    ("log cannot be opened for overwriting", "open", "log", "EACCES", 1, 1,
     MSG_REPLACE_FAILED + file_detail("log", "keine Berechtigung"), "orig", None, 1),
    # Once the log is being overwritten the work file holds the only whole
    # copy of the new content; it is kept under a name no run removes.
    ("overwriting the log fails", "pwrite", "log", "EIO", 1, 0, PARTLY, "orig", "kept", 1),
    # The new content is synced into the log before its old rest is cut.
    ("sync of the rewritten log fails", "fdatasync", "log", "EIO", 1, 0, PARTLY, "overwritten",
     "kept", 1),
]


def failure_cases():
    cases = []
    for t in TRIMMERS[:1]:
        for name, call, path, error, times, skip, messages, log_after, saved, count in FAILURES:
            after = {"orig": FAULT_LOG, "kept": FAULT_KEPT,
                     "overwritten": FAULT_KEPT + FAULT_LOG[len(FAULT_KEPT):]}[log_after]
            files_after = {"log": after,
                           "log.gekuerzt": None if saved is None else FAULT_KEPT}
            cases.append(Case(
                f"{t.kind}: {name}", config=t.config(), files={"log": FAULT_LOG},
                faketime=t.faketime, env=fault_env(SHIM, call, path, error, times, skip),
                stdout=announce("log") + t.report + messages + summary(1, 1),
                expect_files=files_after, check=injected(count)))
    return cases


EARLIER = b"new content kept by an earlier failed run\r\n"


def work_file_sync_cases():
    """The work file is synced before the overwrite of the log reaches the
    bytes the new content was taken from; when that sync fails, the log is
    left as it was. Where the overwrite stays below them (most of the log is
    cut) no sync is needed, so the fault never fires."""
    lines = [f"{d:02d}.03.1994 entry {d}" for d in range(1, 11)]
    log = crlf(*lines)
    return [
        Case("ByLines: keeping 9 of 10 lines, the sync of the work file fails",
             config=b'log,no,ByLines,"",9\n', files={"log": log},
             env=fault_env(SHIM, "fdatasync", WORK_FILE, "EIO"),
             stdout=announce("log") + lines_report(10, 9, 1, 10) + MSG_REPLACE_FAILED +
             file_detail("log", IO_ERROR) + summary(1, 1),
             expect_files={"log": log}, check=injected(1)),
        Case("ByLines: keeping 4 of 10 lines needs no sync of the work file",
             config=b'log,no,ByLines,"",4\n', files={"log": log},
             env=fault_env(SHIM, "fdatasync", WORK_FILE, "EIO"),
             stdout=announce("log") + lines_report(10, 4, 6, 60) + summary(1),
             expect_files={"log": crlf(*lines[6:])}, check=injected(0)),
    ]


def kept_content_cases():
    """A file in which an earlier run kept a log's new content is never
    overwritten nor removed: a second failure keeps its own under the next
    free name, and a run that succeeds leaves it alone."""
    cases = []
    for t in TRIMMERS[:1]:
        cases.append(Case(
            f"{t.kind}: a second partly overwritten log keeps its new content beside the first",
            config=t.config(), files={"log": FAULT_LOG, "log.gekuerzt": EARLIER},
            faketime=t.faketime, env=fault_env(SHIM, "pwrite", "log", "EIO"),
            stdout=announce("log") + t.report + MSG_REPLACE_FAILED + file_detail("log", IO_ERROR) +
            msg_partly_written("log.gekuerzt.1") + summary(1, 1),
            expect_files={"log": FAULT_LOG, "log.gekuerzt": EARLIER,
                          "log.gekuerzt.1": FAULT_KEPT}, check=injected(1)))
        # Reached through a link, the log's new content is kept beside the
        # file, under the file's own name.
        cases.append(Case(
            f"{t.kind}: a log reached through a link keeps its new content beside the file",
            config=t.config("here/log"), files={"there/a.log": FAULT_LOG}, dirs=["here"],
            setup=lambda tmp: os.symlink("../there/a.log", os.path.join(tmp, "here/log")),
            faketime=t.faketime, env=fault_env(SHIM, "pwrite", "there/a.log", "EIO"),
            stdout=announce("here/log") + t.report + MSG_REPLACE_FAILED +
            file_detail("here/log", IO_ERROR) + msg_partly_written("there/a.log.gekuerzt") +
            summary(1, 1),
            expect_files={"there/a.log": FAULT_LOG, "there/a.log.gekuerzt": FAULT_KEPT,
                          "here/log.gekuerzt": None}, check=injected(1)))
        cases.append(Case(
            f"{t.kind}: a run that succeeds leaves kept new content alone", config=t.config(),
            files={"log": FAULT_LOG, "log.gekuerzt": EARLIER}, faketime=t.faketime,
            stdout=announce("log") + t.report + summary(1),
            expect_files={"log": FAULT_KEPT, "log.gekuerzt": EARLIER}))
    return cases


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
                expect_files={"log": FAULT_KEPT, WORK_FILE: FAULT_KEPT if left else None},
                no_work_file=not left, check=injected(count)))
    return cases


# A log of 3 MiB, larger than the blocks the program reads, so that a read
# error at 1.5 MiB comes in the middle of a pass. 49152 lines of 64 bytes,
# dated 1 to 12 March 1994 in runs of 4096 lines.
BIG_LINES = 49152
BIG_LOG = b"".join(b"%02d.03.1994 line %08d " % (1 + i // 4096, i) + b"x" * 37 + b"\r\n"
                   for i in range(BIG_LINES))
BAD_SPOT = 3 * 1024 * 1024 // 2


def read_error_cases():
    """A read error in the middle of the log: the entry fails with its own
    message after the usual clean-up, and the log is never replaced from what
    was read up to there."""
    size = len(BIG_LOG)
    cases = []
    for kind, entry, faketime, printed in [
            # The count pass meets the bad spot before any statistics.
            ("ByLines", 'log,no,ByLines,"",100', None, b""),
            # Keeping 2 MiB: the copy from the cut point runs into it.
            ("ByBytes", 'log,no,ByBytes,"",2097152', None,
             stat_line("Länge des alten LogFiles", f"{size} Bytes.")),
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
    spot early in the part it cuts is never read, and the entry succeeds."""
    keep = 1024 * 1024  # the cut point is the first byte of a line
    size = len(BIG_LOG)
    cut = size - keep - 1  # the line feed before it
    report = (stat_line("Länge des alten LogFiles", f"{size} Bytes.") +
              stat_line("Länge des neuen LogFiles", f"{keep + 1} Bytes.") +
              stat_line("PackRate (Bytes von/Bytes gelöscht)",
                        f"{cut}/{size} ({percent(cut, size)}%)") + b"\n")
    return Case("ByBytes: a bad spot early in the cut part is never read",
                config=b'log,no,ByBytes,"",%d\n' % keep, files={"log": BIG_LOG},
                env=fault_env(SHIM, "pread", "log", "EIO", "always", offset=64 * 1024),
                stdout=announce("log") + report + summary(1),
                expect_files={"log": BIG_LOG[size - keep:]}, check=injected(0))


if __name__ == "__main__":
    main(failure_cases() + work_file_sync_cases() + kept_content_cases() + collapse_refused_cases() + deletion_cases() +
         read_error_cases() +
         [byte_trimmer_reads_only_the_kept_part()], needs_faketime=True)
