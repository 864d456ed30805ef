"""The dry run against the real run. Each case is set up twice, in two
directories with the same files; the program runs for real in one and with
-n in the other, at the same (faked) time. The real run must print the
expected report and change what it should; the dry run must print the same
report, with its own lines for leftovers of earlier runs and its closing
line, end with the same status, and leave its directory exactly as it was:
no entry created or removed, every file's bytes, inode, mode, size and
access, modification and change times (ns) as before.

Before each run the access time of every file is set back a day, so that
any read of a file that does not keep its access time would change it."""

import dataclasses
import fcntl
import os
import stat
import tempfile
from typing import Callable, Dict, List, Optional

from command_texts import DRY_RUN_DONE, dry_leftover_work_file, dry_record
from harness import (BANNER, FAULT_LOG, RECORD, TRIMMERS, lay_out, log_not_opened, work_in_the_way,
                     work_not_opened, WORK_FILE, announce, earlier_nothing_left, bytes_report, chattr, chattr_refused, diff_bytes, leave_out,
                     have_faketime, lines_report, parse_args, run_named, run_program, summary)

DAY_NS = 86400 * 10**9


@dataclasses.dataclass
class DryCase:
    name: str
    config: bytes
    files: Dict[str, bytes]
    real_stdout: bytes  # after the banner
    real_changes: List[str]  # entries the real run changes, creates or removes
    status: int = 0
    faketime: Optional[str] = None
    dirs: List[str] = dataclasses.field(default_factory=list)
    # Lines the dry run adds right after the named announce line.
    dry_extra: Dict[bytes, bytes] = dataclasses.field(default_factory=dict)
    # Lines of the real run's report that the dry run does not print (what
    # the real run did about leftovers before its trim).
    real_only: bytes = b""
    setup: Optional[Callable[[str], None]] = None  # run in both directories
    teardown: Optional[Callable[[str], None]] = None  # likewise, always


def read_quietly(path: str) -> bytes:
    """The file's bytes, read without touching its access time."""
    fd = os.open(path, os.O_RDONLY | os.O_NOATIME)
    try:
        chunks = []
        while chunk := os.read(fd, 1 << 16):
            chunks.append(chunk)
        return b"".join(chunks)
    finally:
        os.close(fd)


def age_access_times(top: str) -> None:
    """Sets every file's access time a day before its modification time."""
    for root, _dirs, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                os.utime(path, ns=(st.st_mtime_ns - DAY_NS, st.st_mtime_ns))


def entry_state(path: str) -> tuple:
    """What a change of the entry would alter: its kind, inode, mode, size,
    links, modification and change times; for a regular file also its
    access time and bytes (a directory's access time changes when the test
    lists it), for a symbolic link its target."""
    st = os.lstat(path)
    kind = ("dir" if stat.S_ISDIR(st.st_mode) else "file" if stat.S_ISREG(st.st_mode)
            else "link" if stat.S_ISLNK(st.st_mode) else "other")
    state = (kind, st.st_ino, st.st_mode, st.st_size, st.st_nlink, st.st_mtime_ns,
             st.st_ctime_ns)
    if kind == "file":
        state += (st.st_atime_ns, read_quietly(path))
    elif kind == "link":
        state += (os.readlink(path),)
    return state


def snapshot(top: str) -> Dict[str, tuple]:
    """Every entry under `top`, and `top` itself as ".", with its state."""
    state = {".": entry_state(top)}
    for root, dirs, names in os.walk(top):
        for name in dirs + names:
            path = os.path.join(root, name)
            state[os.path.relpath(path, top)] = entry_state(path)
    return state


def changes(before: Dict[str, tuple], after: Dict[str, tuple]) -> List[str]:
    """The entries whose state differs, or that only one side has."""
    return sorted(rel for rel in before.keys() | after.keys() if before.get(rel) != after.get(rel))


def contents(state: Dict[str, tuple]) -> Dict[str, tuple]:
    """Of a snapshot, the files and links with their kind and their bytes or
    target only: what a real run is meant to change."""
    return {rel: (s[0], s[-1]) for rel, s in state.items() if s[0] in ("file", "link")}


def prepare(top: str, case: DryCase) -> None:
    os.makedirs(top)
    lay_out(top, case.dirs, case.files, case.config)
    age_access_times(top)
    if case.setup:
        case.setup(top)


def expected_dry(case: DryCase) -> bytes:
    out = case.real_stdout
    if case.real_only:
        assert out.count(case.real_only) == 1, f"{case.real_only!r} must stand once in the report"
        out = out.replace(case.real_only, b"")
    for line, extra in case.dry_extra.items():
        assert out.count(line) == 1, f"{line!r} must stand once in the report"
        out = out.replace(line, line + extra)
    return BANNER + out + DRY_RUN_DONE


def check(stoppel: str, case: DryCase) -> List[str]:
    problems = []
    with tempfile.TemporaryDirectory(prefix="stoppel-dry-") as tmp:
        real, dry = os.path.join(tmp, "real"), os.path.join(tmp, "dry")
        try:
            prepare(real, case)
            prepare(dry, case)
            real_before = snapshot(real)
            dry_before = snapshot(dry)
            real_proc = run_program(stoppel, ["test.cfg"], real, case.faketime)
            dry_proc = run_program(stoppel, ["-n", "test.cfg"], dry, case.faketime)
            real_after = snapshot(real)
            dry_after = snapshot(dry)
        finally:
            if case.teardown:
                for top in (real, dry):
                    if os.path.isdir(top):
                        case.teardown(top)

    # The real run: its report and its changes, so that the comparison
    # stands on a run that did what it should.
    if real_proc.stdout != BANNER + case.real_stdout:
        problems.append(diff_bytes("real run's output", BANNER + case.real_stdout,
                                   real_proc.stdout))
    if real_proc.returncode != case.status:
        problems.append(f"real run's exit status {real_proc.returncode}, expected {case.status}")
    changed = changes(contents(real_before), contents(real_after))
    if changed != sorted(case.real_changes):
        problems.append(f"the real run changed {changed}, expected {sorted(case.real_changes)}")

    # The dry run: the same report and status, and nothing changed.
    if dry_proc.stdout != expected_dry(case):
        problems.append(diff_bytes("dry run's output", expected_dry(case), dry_proc.stdout))
    if dry_proc.returncode != real_proc.returncode:
        problems.append(f"dry run's exit status {dry_proc.returncode}, "
                        f"the real run's {real_proc.returncode}")
    for name, proc in (("real", real_proc), ("dry", dry_proc)):
        if proc.stderr:
            problems.append(f"the {name} run wrote to standard error: {proc.stderr!r}")
    touched = changes(dry_before, dry_after)
    if touched:
        problems.append(f"the dry run changed {touched}: " +
                        "; ".join(f"{rel}: {dry_before.get(rel)!r:.200} -> {dry_after.get(rel)!r:.200}"
                                  for rel in touched[:3]))
    return problems


LEFTOVER = b"left over from an earlier run\r\n" * 3
# What an earlier version kept of a log it left partly overwritten: no
# longer a file of this program's, reported by nobody and left alone.
KEPT = b"new content of a log left partly overwritten\r\n"


def immutable(rel: str):
    """Setup and teardown that make the directory `rel` immutable."""
    return (lambda top: chattr(os.path.join(top, rel), "+i"),
            lambda top: chattr(os.path.join(top, rel), "-i"))


IMMUTABLE_REFUSED = chattr_refused()


def cases() -> List[DryCase]:
    out = []
    for t in TRIMMERS:
        head = announce("log")
        out += [
            DryCase(f"{t.kind}: cut", config=t.config(), files={"log": FAULT_LOG},
                    faketime=t.faketime, real_stdout=head + t.report + summary(1),
                    real_changes=["log"]),
            DryCase(f"{t.kind}: a leftover work file is reported and left",
                    config=t.config(), files={"log": FAULT_LOG, WORK_FILE: LEFTOVER},
                    faketime=t.faketime, real_stdout=head + t.report + summary(1),
                    real_changes=["log", WORK_FILE],
                    dry_extra={head: dry_leftover_work_file(WORK_FILE)}),
            # A run cut short right after it made the record, before it wrote
            # into it, leaves an empty record and the work file; the real run
            # removes both, as the log was never touched, and trims.
            DryCase(f"{t.kind}: the record of an interrupted run is reported and left",
                    config=t.config("sub/log"),
                    files={"sub/log": FAULT_LOG, f"sub/{RECORD}": b"", f"sub/{WORK_FILE}": LEFTOVER,
                           "sub/log.gekuerzt": KEPT},
                    faketime=t.faketime,
                    real_stdout=announce("sub/log") + earlier_nothing_left(f"sub/{RECORD}") +
                    t.report + summary(1),
                    real_only=earlier_nothing_left(f"sub/{RECORD}"),
                    real_changes=["sub/log", f"sub/{RECORD}", f"sub/{WORK_FILE}"],
                    dry_extra={announce("sub/log"): dry_leftover_work_file(f"sub/{WORK_FILE}") +
                               dry_record(f"sub/{RECORD}")}),
            DryCase(f"{t.kind}: a directory named like the work file fails both",
                    config=t.config(), files={"log": FAULT_LOG, f"{WORK_FILE}/keep": b"k"},
                    faketime=t.faketime,
                    real_stdout=head + work_in_the_way(WORK_FILE) + summary(1, 1),
                    real_changes=[]),
        ]
        if IMMUTABLE_REFUSED is None:
            setup, teardown = immutable("sub")
            out.append(DryCase(
                f"{t.kind}: a directory that takes no new file fails both",
                config=t.config("sub/log"), files={"sub/log": FAULT_LOG},
                faketime=t.faketime, setup=setup, teardown=teardown,
                real_stdout=announce("sub/log") +
                work_not_opened(f"sub/{WORK_FILE}", "keine Berechtigung") + summary(1, 1),
                real_changes=[]))
    # Several entries in one run: nothing to cut, a missing log, a log in a
    # subdirectory, and a log without line ends that a real run rewrites.
    out.append(DryCase(
        "several entries of two kinds",
        config=(b'log,no,ByLines,"",100\nmissing.log,no,ByLines,"",1\n'
                b'sub/log,no,ByBytes,"",81\nlf.log,no,ByLines,"",2\n'),
        files={"log": FAULT_LOG, "sub/log": FAULT_LOG, "lf.log": b"a\nb\nc\n"},
        real_stdout=(announce("log") + lines_report(10, 10, 0, 0) +
                     announce("missing.log") + log_not_opened("missing.log") +
                     announce("sub/log") + bytes_report(201, 82, 119, 59) +
                     announce("lf.log") + lines_report(3, 2, 1, 33) + summary(4, 1)),
        real_changes=["sub/log", "lf.log"]))
    # A pattern's matches are read as a run reads them; missingok passes
    # over the same way.
    three = b"1\n2\n3\n"
    out.append(DryCase(
        "wildcards and missingok",
        config=b'logs/*.log,no,ByLines,"",2\ngone/*.log,no,ByLines,"",1,missingok\n'
               b'gone.log,no,ByLines,"",1,missingok\n',
        files={"logs/a.log": three, "logs/b.log": three},
        real_stdout=announce("logs/a.log") + lines_report(3, 2, 1, 33) +
        announce("logs/b.log") + lines_report(3, 2, 1, 33) + announce("gone/*.log") +
        "Keine Datei passt zum Muster, übergangen (missingok).\n".encode() +
        announce("gone.log") + "LogFile nicht vorhanden, übergangen (missingok).\n".encode() +
        summary(4),
        real_changes=["logs/a.log", "logs/b.log"]))
    return out


def dry_run_ignores_a_held_lock(stoppel: str) -> List[str]:
    """A dry run takes no lock: it goes through while another process holds
    the lock of the log's directory, which a real run would need."""
    t = TRIMMERS[0]
    with tempfile.TemporaryDirectory(prefix="stoppel-dry-") as tmp:
        for name, content in (("log", FAULT_LOG), ("test.cfg", t.config())):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(content)
        fd = os.open(tmp, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            proc = run_program(stoppel, ["-n", "test.cfg"], tmp)
        finally:
            os.close(fd)
        expected = BANNER + announce("log") + t.report + summary(1) + DRY_RUN_DONE
        problems = []
        if proc.stdout != expected:
            problems.append(diff_bytes("standard output", expected, proc.stdout))
        if read_quietly(os.path.join(tmp, "log")) != FAULT_LOG:
            problems.append("the log changed")
        return problems


def main():
    opts = parse_args()
    everything = cases()
    runnable = [c for c in everything if c.faketime is None or have_faketime()]
    complete = True
    if len(runnable) < len(everything):
        complete &= leave_out("the ByDate cases", "faketime is not installed")
    if IMMUTABLE_REFUSED:
        complete &= leave_out("the cases of an immutable directory", IMMUTABLE_REFUSED)
    tests = [(c.name, lambda c=c: check(opts.stoppel, c)) for c in runnable]
    tests.append(("a dry run takes no lock", lambda: dry_run_ignores_a_held_lock(opts.stoppel)))
    names = [n for n, _ in tests]
    assert len(names) == len(set(names)), "case names used twice"
    passed, failed = run_named(tests, opts.only)
    print(f"{passed} passed, {failed} failed")
    raise SystemExit(1 if failed or not complete else 0)


if __name__ == "__main__":
    main()
