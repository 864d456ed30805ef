"""The work file "$cuttemp.$$$" and the replacement of the log: where the
work file goes, what stands in its way, logs that cannot be opened, and
what a rewritten log keeps of itself."""

import os
import stat

from harness import (BANNER, MSG_LOG_IS_WORK_FILE, WORK_FILE, Case, announce, bytes_report, crlf,
                     date_report, lines_report, log_not_opened, main, summary, work_in_the_way)

TODAY = "1994-03-15 12:00:00"

# One log that each kind cuts to its last line, and the entries that do it.
LOG = crlf("01.03.94 old", "15.03.94 new")
CUT = crlf("15.03.94 new")
KINDS = {
    # kind: (entry after the path, report when cut, entry and report when not cut)
    "ByLines": ('no,ByLines,"%d.%m.%y",1', lines_report(2, 1, 1, 50),
                'no,ByLines,"%d.%m.%y",5', lines_report(2, 2, 0, 0)),
    "ByBytes": ('no,ByBytes,"%d.%m.%y",15', bytes_report(28, 15, 13, 46),
                'no,ByBytes,"%d.%m.%y",28', bytes_report(28, 28, 0, 0)),
    "ByDate": ('yes,ByDate,"%d.%m.%y",14', date_report("1.3.94", "2.3.94", "15.3.94", 1, 2, 50),
               'yes,ByDate,"%d.%m.%y",30', date_report("1.3.94", "14.2.94", "15.3.94", 0, 2, 0)),
}
LEFTOVER = b"left over from an earlier run\r\n" * 50


def entry(path: str, kind: str, cut: bool = True) -> bytes:
    rest = KINDS[kind][0] if cut else KINDS[kind][2]
    return crlf(f"{path},{rest}")


def report(kind: str, cut: bool = True) -> bytes:
    return KINDS[kind][1] if cut else KINDS[kind][3]


def directory_stays(rel: str):
    """A check that `rel` is still a directory with its file keep.txt."""
    def check(tmp: str, _stdout: bytes):
        path = os.path.join(tmp, rel)
        if os.path.islink(path) or not os.path.isdir(path):
            return [f"{rel} is no longer a directory"]
        if not os.path.isfile(os.path.join(path, "keep.txt")):
            return [f"{rel}/keep.txt is gone"]
        return []
    return check


CASES = []

# --- The log cannot be opened: result 6, no work file ----------------------

for kind in KINDS:
    CASES += [
        Case(f"{kind}: missing log", faketime=TODAY, config=entry("a.log", kind),
             stdout=announce("a.log") + log_not_opened("a.log") + summary(1, 1),
             expect_files={"a.log": None}),
        Case(f"{kind}: log is a directory", faketime=TODAY, config=entry("a.log", kind),
             dirs=["a.log"], files={"a.log/keep.txt": b"x"},
             stdout=announce("a.log") + log_not_opened("a.log", "ist ein Verzeichnis") +
             summary(1, 1),
             expect_files={"a.log/keep.txt": b"x"}, check=directory_stays("a.log")),
        Case(f"{kind}: log in a directory that does not exist", faketime=TODAY,
             config=entry("nodir/a.log", kind),
             stdout=announce("nodir/a.log") + log_not_opened("nodir/a.log") + summary(1, 1)),
    ]

# --- A regular file of the work file's name from before --------------------

for kind in KINDS:
    for cut in (True, False):
        CASES.append(
            Case(f"{kind}: leftover work file is replaced and gone ({'cut' if cut else 'no cut'})",
                 faketime=TODAY, config=entry("a.log", kind, cut),
                 files={"a.log": LOG, WORK_FILE: LEFTOVER},
                 stdout=announce("a.log") + report(kind, cut) + summary(1),
                 expect_files={"a.log": CUT if cut else LOG, WORK_FILE: None}))

# --- A directory of the work file's name: result 7, nothing removed --------

for kind in KINDS:
    CASES.append(
        Case(f"{kind}: directory named like the work file", faketime=TODAY,
             config=entry("a.log", kind) + entry("b.log", "ByLines"),
             dirs=[WORK_FILE],
             files={"a.log": LOG, f"{WORK_FILE}/keep.txt": b"keep", "b.log": LOG},
             stdout=announce("a.log") + work_in_the_way(WORK_FILE) + announce("b.log") +
             work_in_the_way(WORK_FILE) + summary(2, 2),
             expect_files={"a.log": LOG, "b.log": LOG, f"{WORK_FILE}/keep.txt": b"keep"},
             check=directory_stays(WORK_FILE)))

CASES.append(
    Case("ByLines: directory named like the work file, nothing to cut",
         config=entry("a.log", "ByLines", False), dirs=[WORK_FILE],
         files={"a.log": LOG, f"{WORK_FILE}/keep.txt": b"k"},
         stdout=announce("a.log") + work_in_the_way(WORK_FILE) + summary(1, 1),
         expect_files={"a.log": LOG}, check=directory_stays(WORK_FILE)))

# A symbolic link of the work file's name is never written through.
for kind in ("ByLines", "ByDate"):
    CASES.append(
        Case(f"{kind}: symbolic link named like the work file", faketime=TODAY,
             config=entry("a.log", kind), files={"a.log": LOG, "victim.txt": b"precious\r\n"},
             setup=lambda tmp: os.symlink("victim.txt", os.path.join(tmp, WORK_FILE)),
             stdout=announce("a.log") + work_in_the_way(WORK_FILE) + summary(1, 1),
             expect_files={"a.log": LOG, "victim.txt": b"precious\r\n"},
             no_work_file=False,
             check=lambda tmp, _out: [] if os.path.islink(os.path.join(tmp, WORK_FILE))
             else ["the symbolic link is gone"]))

# --- A log that carries the work file's name: result 13 ---------------------

for kind in KINDS:
    for path in (WORK_FILE, f"sub/{WORK_FILE}", f"{WORK_FILE}  "):
        stored = path.rstrip()
        CASES.append(
            Case(f"{kind}: log named {path!r}", faketime=TODAY, config=entry(path, kind),
                 files={stored: LOG},
                 stdout=announce(path) + MSG_LOG_IS_WORK_FILE + summary(1, 1),
                 expect_files={stored: LOG}, no_work_file=False))

# --- White space at the end of the log path --------------------------------

for kind in KINDS:
    for path in ("a.log   ", "a.log\t", "a.log \t "):
        CASES.append(
            Case(f"{kind}: log path {path!r} opens and replaces a.log", faketime=TODAY,
                 config=entry(path, kind), files={"a.log": LOG},
                 stdout=announce(path) + report(kind) + summary(1),
                 expect_files={"a.log": CUT, path: None, "a.log ": None}))
CASES.append(
    Case("a file whose own name ends in a blank is not the log", config=entry("a.log ", "ByLines"),
         files={"a.log ": LOG},
         stdout=announce("a.log ") + log_not_opened("a.log") + summary(1, 1),
         expect_files={"a.log ": LOG, "a.log": None}))

# --- The work file goes into the log's directory ---------------------------

for kind in KINDS:
    CASES += [
        Case(f"{kind}: log in a subdirectory, a directory of the work file's name above",
             faketime=TODAY, config=entry("sub/a.log", kind), dirs=[WORK_FILE],
             files={"sub/a.log": LOG, f"{WORK_FILE}/keep.txt": b"k"},
             stdout=announce("sub/a.log") + report(kind) + summary(1),
             expect_files={"sub/a.log": CUT}, check=directory_stays(WORK_FILE)),
        Case(f"{kind}: log in a subdirectory, a directory of the work file's name there",
             faketime=TODAY, config=entry("sub/a.log", kind), dirs=[f"sub/{WORK_FILE}"],
             files={"sub/a.log": LOG, f"sub/{WORK_FILE}/keep.txt": b"k"},
             stdout=announce("sub/a.log") + work_in_the_way(f"sub/{WORK_FILE}") + summary(1, 1),
             expect_files={"sub/a.log": LOG}, check=directory_stays(f"sub/{WORK_FILE}")),
        Case(f"{kind}: leftover in the log's subdirectory goes, the one above stays",
             faketime=TODAY, config=entry("sub/deeper/a.log", kind),
             files={"sub/deeper/a.log": LOG, WORK_FILE: LEFTOVER,
                    f"sub/deeper/{WORK_FILE}": LEFTOVER},
             stdout=announce("sub/deeper/a.log") + report(kind) + summary(1),
             expect_files={"sub/deeper/a.log": CUT, WORK_FILE: LEFTOVER,
                           f"sub/deeper/{WORK_FILE}": None},
             no_work_file=False),
        Case(f"{kind}: log path ./a.log", faketime=TODAY, config=entry("./a.log", kind),
             files={"a.log": LOG}, stdout=announce("./a.log") + report(kind) + summary(1),
             expect_files={"a.log": CUT}),
    ]

# Only '/' separates directories: a colon or a backslash is part of a name.
for name in ("x:a.log", "sub\\a.log"):
    CASES += [
        Case(f"log named {name!r}: the work file goes into the current directory",
             config=entry(name, "ByLines"), dirs=[WORK_FILE],
             files={name: LOG, f"{WORK_FILE}/keep.txt": b"k"},
             stdout=announce(name) + work_in_the_way(WORK_FILE) + summary(1, 1),
             expect_files={name: LOG}, check=directory_stays(WORK_FILE)),
        Case(f"log named {name!r} is trimmed", config=entry(name, "ByLines"),
             files={name: LOG}, stdout=announce(name) + report("ByLines") + summary(1),
             expect_files={name: CUT}),
    ]


def absolute_case(kind: str, blocked: bool) -> Case:
    """The log named by its absolute path; the configuration is written
    once the directory is known."""
    def setup(tmp: str):
        with open(os.path.join(tmp, "test.cfg"), "wb") as f:
            f.write(entry(os.path.join(tmp, "sub", "a.log"), kind))

    def check(tmp: str, out: bytes):
        path = os.path.join(tmp, "sub", "a.log")
        tail = ((work_in_the_way(os.path.join(tmp, "sub", WORK_FILE)) + summary(1, 1)) if blocked
                else (report(kind) + summary(1)))
        expected = BANNER + announce(path) + tail
        return [] if out == expected else [f"output {out!r}, expected {expected!r}"]

    return Case(f"{kind}: absolute log path, {'blocked' if blocked else 'trimmed'}",
                faketime=TODAY, config=b"", setup=setup, check=check,
                dirs=[f"sub/{WORK_FILE}"] if blocked else [WORK_FILE],
                files={"sub/a.log": LOG},
                status=0, expect_files={"sub/a.log": LOG if blocked else CUT})


for kind in KINDS:
    CASES += [absolute_case(kind, False), absolute_case(kind, True)]

# --- The work file goes beside the log file, not beside a link to it -------
# here/log is a symbolic link to there/a.log; a directory of the work file's
# name is in the way only where the file is.

for kind in KINDS:
    for blocked_dir, blocked in (("here", False), ("there", True)):
        CASES.append(
            Case(f"{kind}: log reached through a link, a directory of the work file's name "
                 f"beside the {'file' if blocked else 'link'}", faketime=TODAY,
                 config=entry("here/log", kind), dirs=["here", f"{blocked_dir}/{WORK_FILE}"],
                 files={"there/a.log": LOG, f"{blocked_dir}/{WORK_FILE}/keep.txt": b"k"},
                 setup=lambda tmp: os.symlink("../there/a.log", os.path.join(tmp, "here/log")),
                 stdout=announce("here/log") +
                 (work_in_the_way(f"there/{WORK_FILE}") + summary(1, 1) if blocked
                  else report(kind) + summary(1)),
                 expect_files={"there/a.log": LOG if blocked else CUT},
                 check=directory_stays(f"{blocked_dir}/{WORK_FILE}")))

# A link that leads to a file of the work file's name: result 13.
CASES.append(
    Case("ByLines: log is a link to a file named like the work file",
         config=entry("log", "ByLines"), files={f"sub/{WORK_FILE}": LOG},
         setup=lambda tmp: os.symlink(f"sub/{WORK_FILE}", os.path.join(tmp, "log")),
         stdout=announce("log") + MSG_LOG_IS_WORK_FILE + summary(1, 1),
         expect_files={f"sub/{WORK_FILE}": LOG}, no_work_file=False))

# --- A log with a second name is not trimmed: result 6 ----------------------
# A trim would change every name of the file.

for kind in KINDS:
    for path in ("a.log", "link.log"):
        CASES.append(
            Case(f"{kind}: log with a second hard link, opened as {path}, is refused",
                 faketime=TODAY, config=entry(path, kind), files={"a.log": LOG},
                 setup=lambda tmp: (os.link(os.path.join(tmp, "a.log"),
                                            os.path.join(tmp, "other-name.log")),
                                    os.symlink("a.log", os.path.join(tmp, "link.log"))),
                 stdout=announce(path) +
                 log_not_opened(path, "hat mehrere Namen (harte Links), wird nicht gekürzt") +
                 summary(1, 1),
                 expect_files={"a.log": LOG, "other-name.log": LOG}))

# --- The rewritten log keeps its inode, its mode and the link to it ---------


def same_file_case(kind: str) -> Case:
    seen = {}

    def setup(tmp: str):
        path = os.path.join(tmp, "a.log")
        os.chmod(path, 0o640)
        os.symlink("a.log", os.path.join(tmp, "link.log"))
        seen["before"] = os.stat(path)

    def check(tmp: str, _out: bytes):
        after = os.stat(os.path.join(tmp, "a.log"))
        before = seen["before"]
        problems = []
        if (after.st_dev, after.st_ino) != (before.st_dev, before.st_ino):
            problems.append("the log is a new file (inode changed)")
        if stat.S_IMODE(after.st_mode) != 0o640:
            problems.append(f"mode {oct(stat.S_IMODE(after.st_mode))}, expected 0o640")
        if not os.path.islink(os.path.join(tmp, "link.log")):
            problems.append("link.log is no longer a symbolic link")
        return problems

    return Case(f"{kind}: rewritten log keeps inode, mode and the link to it", faketime=TODAY,
                config=entry("link.log", kind), files={"a.log": LOG}, setup=setup, check=check,
                stdout=announce("link.log") + report(kind) + summary(1),
                expect_files={"a.log": CUT, "link.log": CUT})


CASES += [same_file_case(kind) for kind in KINDS]

if __name__ == "__main__":
    main(CASES)
