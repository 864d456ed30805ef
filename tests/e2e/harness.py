"""End-to-end harness: runs the stoppel program in a fresh temporary
directory on fixture files and compares its whole standard output, its exit
status and the files afterwards as bytes.

A test script builds a list of Case objects and calls main(cases). Each case
runs in its own directory; paths in `files` and `expect_files` are relative
to it. An expected file content of None means the file must not exist.

Besides the runner the module holds builders for the program's own texts
(the statistics lines, the messages, the run summary), so that a test
states its expected output as data: counts and dates, not copied bytes.
"""

import argparse
import contextlib
import dataclasses
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import Callable, Dict, List, Optional, Tuple

from command_texts import VERSION_NUMBER

BANNER = b"\n  Stoppel V" + VERSION_NUMBER + b"  Logfile-Komprimierer   (c) Stoppel-Team\n\n"
WORK_FILE = "$cuttemp.$$$"
RECORD = "$cuttemp.rec"  # the record of a replacement under way, beside the work file
PRESENT = b"<any content>"  # in expect_files: the file must exist, whatever it holds
SKIP = 77  # CTest's skip code for this suite


def utf8(text: str) -> bytes:
    return text.encode("utf-8")


def announce(path) -> bytes:
    """The line with which a trimmer names its log, the path as written."""
    raw = path if isinstance(path, bytes) else path.encode()
    return b"Bearbeite " + raw + b".\n"


def crlf(*lines) -> bytes:
    """The lines each followed by CR LF. A str line must be ASCII; give any
    other byte in a bytes line (b"\\xc3\\xa4" is an UTF-8 "ä")."""
    return b"".join((l if isinstance(l, bytes) else l.encode("ascii")) + b"\r\n"
                    for l in lines)


def lf(*lines) -> bytes:
    """The lines each followed by a bare LF; str lines must be ASCII."""
    return b"".join((l if isinstance(l, bytes) else l.encode("ascii")) + b"\n" for l in lines)


# Messages of the program, each with the line end it is printed with.
MSG_LOG_NOT_OPENED = utf8("Konnte LogFile nicht öffnen ! Abbruch ...\n")
MSG_WORK_NOT_OPENED = b"Fehler beim Schreiben des LogFiles ! Abbruch ...\n"
MSG_LOG_IS_WORK_FILE = b"LogFile traegt den Namen des Temp-Files ! Abbruch ...\n"
MSG_CONFIG_NOT_OPENED = b"Kann ConfigFile nicht oeffnen ! Abbruch...\n"
MSG_BAD_DIRECTIVE = b"Error im CFG-File ! Falsches Zeichen nach '%' !\n"
MSG_UNKNOWN_KIND = b"Unbekannter Typ der LogFile-Bearbeitung ! Abbruch...\n"
MSG_NEGATIVE = b"Negative Anzahl im CFG-File ! Abbruch...\n"
MSG_NO_PATTERN = b"Fehlendes Datumsformat im CFG-File ! Abbruch...\n"
MSG_NO_NUMBER = b"Fehlende Anzahl im CFG-File ! Abbruch...\n"
MSG_NO_LOG_NAME = b"Fehlender LogFile-Name im CFG-File ! Abbruch...\n"
MSG_BAD_NUMBER = b"Fehlerhafte Anzahl im CFG-File ! Abbruch...\n"
MSG_UNKNOWN_OPTION = b"Unbekannte Option im CFG-File ! Abbruch...\n"
# What is wrong with a faulty number field, after its text.
STRAY_AFTER_SIZE = (": nach den Ziffern darf nur eine Einheit stehen (K, M, G, T, KiB bis TiB, "
                    "KB bis TB), dann ein Leerzeichen, ein Komma oder das Zeilenende")
STRAY_AFTER_DAYS = ": nach den Ziffern darf nur ein Leerzeichen, ein Komma oder das Zeilenende stehen"
NO_UNIT_FOR_DAYS = ": ByDate nimmt keine Einheit, die Anzahl zählt Tage"
NOTHING_TO_DO = b"Nichts zu tun.........fertig.\n"


def month_message(rest: bytes) -> bytes:
    """The message for a month name that is not known; `rest` is the line
    from the month column on, with its line feed. A line end follows."""
    return (b"Fehlerhafte Datumsangabe:" + rest +
            b" ! Konnte Monat nicht entziffern ! Abbruch ...\n")


def detail(text) -> bytes:
    """The detail line under a message: two blanks, the text in parentheses."""
    return b"  (" + (text if isinstance(text, bytes) else utf8(text)) + b")\n"


def file_detail(path, cause: str) -> bytes:
    raw = path if isinstance(path, bytes) else utf8(path)
    return detail(raw + b": " + utf8(cause))


def log_not_opened(path, cause: str = "nicht vorhanden") -> bytes:
    return MSG_LOG_NOT_OPENED + file_detail(path, cause)


def work_not_opened(path, cause: str) -> bytes:
    """The message for a work file that cannot be made, with its detail."""
    return MSG_WORK_NOT_OPENED + file_detail(path, cause)


def other_run_in_directory(log) -> bytes:
    """The message for a work file that cannot be made because another run
    holds the log's directory; the detail names the log."""
    return work_not_opened(log, "ein anderer Lauf arbeitet gerade im Verzeichnis dieses LogFiles")


def other_run_at_log(log) -> bytes:
    """The message for a work file that is not made because another run
    holds the log itself."""
    return work_not_opened(log, "ein anderer Lauf arbeitet gerade an diesem LogFile")


def work_in_the_way(path) -> bytes:
    """A work file that cannot be made because another entry has its name."""
    return work_not_opened(path, "ein Eintrag dieses Namens ist im Weg")


def config_not_opened(path, cause: str = "nicht vorhanden") -> bytes:
    return MSG_CONFIG_NOT_OPENED + file_detail(path, cause)


def entry_detail(line: int, field: str, what) -> bytes:
    what = what if isinstance(what, bytes) else utf8(what)
    return detail(utf8(f"Zeile {line}, Feld {field}: ") + what)


def unknown_kind(line: int, kind) -> bytes:
    kind = kind if isinstance(kind, bytes) else utf8(kind)
    return MSG_UNKNOWN_KIND + entry_detail(line, "3 (Art der Bearbeitung)", b'"' + kind + b'"')


def no_pattern(line: int) -> bytes:
    return MSG_NO_PATTERN + entry_detail(line, "4 (Datumsformat)", "keine zwei Anführungszeichen")


def no_number(line: int) -> bytes:
    return MSG_NO_NUMBER + entry_detail(
        line, "5 (Anzahl)", "keine Zahl direkt nach dem Komma hinter dem letzten Anführungszeichen")


def negative(line: int, value: int) -> bytes:
    return MSG_NEGATIVE + entry_detail(line, "5 (Anzahl)", str(value))


def bad_number(line: int, what) -> bytes:
    """A faulty number field: `what` is its text in double quotes and what
    is wrong with it."""
    return MSG_BAD_NUMBER + entry_detail(line, "5 (Anzahl)", what)


def unknown_option(line: int, option: str) -> bytes:
    return MSG_UNKNOWN_OPTION + entry_detail(
        line, "5 (Anzahl)", f'unbekannte Option "{option}" nach dem Komma hinter der Zahl')


def no_log_name(line: int) -> bytes:
    return MSG_NO_LOG_NAME + entry_detail(line, "1 (LogFile-Name)", "leer")


def bad_directive(line: int, pattern, char) -> bytes:
    pattern = pattern if isinstance(pattern, bytes) else utf8(pattern)
    after = b"keines" if char is None else b"'" + char + b"'"
    return MSG_BAD_DIRECTIVE + detail(utf8(f"Zeile {line}, Datumsformat ") + b'"' + pattern +
                                      b"\", Zeichen nach '%': " + after)


def all_cut_refused(modified: str) -> bytes:
    """The detail line of a date trim that would cut every line of a log
    changed on a day that is kept (`modified` as the report prints dates)."""
    return detail(f"alle Zeilen wären gelöscht, doch das LogFile wurde am {modified} geändert: "
                  "das Datumsformat liest die Daten wohl falsch; nichts gelöscht")


def no_dated_line(prefix=None) -> bytes:
    """The detail line for a log without a dated line: every line should be
    dated (None), no line begins with the literal `prefix`, or ("shape") no
    line has the shape of the pattern."""
    if prefix is None:
        return detail("keine Zeile des LogFiles hat ein Datum")
    if prefix == "shape":
        return detail("keine Zeile des LogFiles beginnt mit einem Datum nach dem Datumsformat")
    return detail(f'keine Zeile des LogFiles beginnt mit "{prefix}"')


def undated(number: int, text) -> bytes:
    """The detail line for the line of a log whose date cannot be read."""
    text = text if isinstance(text, bytes) else utf8(text)
    return detail(utf8(f"Zeile {number} des LogFiles, Datum nicht lesbar: ") + text)


def summary(handled: int, faulty: int = 0) -> bytes:
    """The run summary for the given counts."""
    if handled == 0:
        return NOTHING_TO_DO
    out = b"%d LogFiles bearbeitet........\n" % handled
    if faulty:
        out += b"  davon %d fehlerhaft.........fertig.\n" % faulty
    return out


def stat_line(label: str, value: str) -> bytes:
    """A statistics line: the label padded so that the colon stands in the
    39th column."""
    return utf8(label.ljust(38) + ": " + value + "\n")


def pack_rate(unit: str, cut: int, total: int, percent: int) -> bytes:
    label = {"lines": "PackRate (Zeilen von/Zeilen gelöscht)",
             "bytes": "PackRate (Bytes von/Bytes gelöscht)"}[unit]
    return stat_line(label, f"{cut}/{total} ({percent}%)") + b"\n"


def lines_report(old: int, new: int, cut: int, percent: int) -> bytes:
    """The statistics of the line trimmer; the total is `old`."""
    return (stat_line("Zeilen im alten LogFile", f"{old}.") +
            stat_line("Zeilen im neuen LogFile", f"{new}.") +
            pack_rate("lines", cut, old, percent))


def bytes_report(old: int, new: int, cut: int, percent: int) -> bytes:
    """The statistics of the byte trimmer; the total is `old`."""
    return (stat_line("Länge des alten LogFiles", f"{old} Bytes.") +
            stat_line("Länge des neuen LogFiles", f"{new} Bytes.") +
            pack_rate("bytes", cut, old, percent))


def date_head(first: str, oldest: str) -> bytes:
    """The two date lines the date trimmer prints before its main pass;
    dates as the program prints them, e.g. "2.3.94"."""
    return (stat_line("Start des LogFiles", first) +
            stat_line("Ältester Tag im komprimierten LogFile", oldest))


def date_report(first: str, oldest: str, last: str, cut: int, total: int, percent: int) -> bytes:
    """The four statistics lines of the date trimmer."""
    return (date_head(first, oldest) + stat_line("Letzter Tag im alten LogFile", last) +
            pack_rate("lines", cut, total, percent))


@dataclasses.dataclass
class Case:
    name: str
    config: bytes
    files: Dict[str, bytes] = dataclasses.field(default_factory=dict)
    stdout: Optional[bytes] = None  # output after the banner
    status: int = 0
    expect_files: Dict[str, Optional[bytes]] = dataclasses.field(default_factory=dict)
    faketime: Optional[str] = None  # e.g. "1994-03-15 12:00:00", run under TZ=UTC
    args: Optional[List[str]] = None  # default: the configuration file
    setup: Optional[Callable[[str], None]] = None  # called with the directory
    check: Optional[Callable[[str, bytes], List[str]]] = None  # extra checks
    no_work_file: bool = True  # the work file must be gone afterwards
    dirs: List[str] = dataclasses.field(default_factory=list)  # made before `files`
    env: Optional[Dict[str, str]] = None  # added to the program's environment
    teardown: Optional[Callable[[str], None]] = None  # called with the directory, always
    # Runs of the same arguments after this one, each checked in turn; the
    # work-file check (no_work_file) applies after the last of them.
    next_runs: List["NextRun"] = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class NextRun:
    """A later run in the directory a case's run left: what it prints after
    the banner, its status and the files after it. It runs without the
    case's environment extras unless given its own."""
    stdout: bytes
    status: int = 0
    expect_files: Dict[str, Optional[bytes]] = dataclasses.field(default_factory=dict)
    env: Optional[Dict[str, str]] = None


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stoppel", required=True)
    parser.add_argument("-k", dest="only", default=None, help="run cases whose name holds this")
    return parser.parse_args()


LIBFAKETIME = "/usr/$LIB/faketime/libfaketime.so.1"


def have_faketime() -> bool:
    return shutil.which("faketime") is not None


def faketime_env(env: Dict[str, str], start: str) -> None:
    """Makes the program's clock start at `start` and run on. The library is
    preloaded directly: the faketime wrapper keeps shared-memory semaphores
    named by process id, which stale ones from killed runs can block."""
    preload = env.get("LD_PRELOAD", "")
    env["LD_PRELOAD"] = LIBFAKETIME + (" " + preload if preload else "")
    env["FAKETIME"] = "@" + start


def faketime_leftovers_removed(pid: int) -> None:
    """Removes the shared memory and the semaphore that libfaketime made for
    the process `pid`, which a process killed with SIGKILL leaves behind and
    which could block a later faketime wrapper given the same process id."""
    for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join("/dev/shm", name))


def program_env(faketime: Optional[str] = None,
                env_extra: Optional[Dict[str, str]] = None) -> Dict[str, str]:
    """The environment every test runs the program in: TZ=UTC, the extras
    (the fault shim's, say), and the clock from `faketime` on when given."""
    env = dict(os.environ)
    env["TZ"] = "UTC"
    if env_extra:
        env.update(env_extra)
    if faketime:
        faketime_env(env, faketime)
    return env


def _recorded_run(args: List[str], cwd: str, proc) -> None:
    """With STOPPEL_E2E_RECORD set to a file, appends what a finished run
    gave (its status, its output and the files of its directory, with the
    directory's path written as <dir>) as one JSON line, so that two builds
    of the program can be compared run by run (tests/e2e/compare_runs.py)."""
    target = os.environ.get("STOPPEL_E2E_RECORD")
    if not target:
        return
    import hashlib
    import json
    here = os.path.abspath(cwd).encode()

    def plain(data: bytes) -> str:
        return data.replace(here, b"<dir>").decode("utf-8", "surrogateescape").encode(
            "unicode_escape").decode("ascii")

    files = {}
    for root, _dirs, names in os.walk(cwd):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, cwd)
            if os.path.islink(path) or not os.path.isfile(path):
                files[rel] = "(not a plain file)"
                continue
            with open(path, "rb") as f:
                files[rel] = hashlib.sha256(f.read()).hexdigest()
    line = {"script": os.path.basename(sys.argv[0]), "args": args, "status": proc.returncode,
            "stdout": plain(proc.stdout), "stderr": plain(proc.stderr), "files": files}
    with open(target, "a", encoding="ascii") as f:
        f.write(json.dumps(line, sort_keys=True) + "\n")


def run_program(stoppel: str, args: List[str], cwd: str, faketime: Optional[str] = None,
                env_extra: Optional[Dict[str, str]] = None, timeout: int = 120):
    """Runs the program to its end; gives the completed process."""
    cmd = [os.path.abspath(stoppel)] + args
    proc = subprocess.run(cmd, cwd=cwd, env=program_env(faketime, env_extra),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    _recorded_run(args, cwd, proc)
    return proc


def start_program(stoppel: str, args: List[str], cwd: str, faketime: Optional[str] = None,
                  env_extra: Optional[Dict[str, str]] = None) -> subprocess.Popen:
    """Starts the program, in the environment of run_program, without
    waiting for it: for a test that stops it, signals it or runs beside it."""
    cmd = [os.path.abspath(stoppel)] + args
    return subprocess.Popen(cmd, cwd=cwd, env=program_env(faketime, env_extra),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def _shown(data: bytes, start: int, limit: int) -> str:
    if len(data) <= limit:
        return repr(data)
    part = data[start:start + limit]
    return f"[{len(data)} bytes] ...{part!r}... (from offset {start})"


def diff_bytes(label: str, expected: bytes, actual: bytes, limit: int = 600) -> str:
    """Both byte strings; long ones only around their first difference."""
    first = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
                 min(len(expected), len(actual)))
    start = max(0, first - limit // 3) if max(len(expected), len(actual)) > limit else 0
    return (f"{label} differs (first at offset {first}):\n"
            f"  expected: {_shown(expected, start, limit)}\n"
            f"  actual:   {_shown(actual, start, limit)}")


@contextlib.contextmanager
def _torn_down(case: Case, tmp: str):
    """Runs the case's teardown however the run ends, before the directory
    is removed (it undoes what the directory's removal would trip on)."""
    try:
        yield
    finally:
        if case.teardown:
            case.teardown(tmp)


def lay_out(top: str, dirs, files: Dict[str, bytes], config: bytes) -> None:
    """Makes the directories `dirs`, the files `files` (paths relative to
    `top`) and the configuration test.cfg in `top`."""
    for rel in dirs:
        os.makedirs(os.path.join(top, rel), exist_ok=True)
    for rel, content in files.items():
        path = os.path.join(top, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    with open(os.path.join(top, "test.cfg"), "wb") as f:
        f.write(config)


def read_file(top: str, rel: str) -> Optional[bytes]:
    """The bytes of `rel` below `top`, or None when there is no such entry."""
    path = os.path.join(top, rel)
    if not os.path.lexists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def whole_run_problems(proc, stdout: bytes, status: int) -> List[str]:
    """The problems of one finished run whose whole output (banner
    included) is `stdout`: its status, that output, and nothing on
    standard error."""
    problems: List[str] = []
    if proc.returncode != status:
        problems.append(f"exit status {proc.returncode}, expected {status}")
    if proc.stdout != stdout:
        problems.append(diff_bytes("standard output", stdout, proc.stdout))
    if proc.stderr:
        problems.append(f"wrote to standard error: {proc.stderr!r}")
    return problems


def check_run(label: str, proc, status: int, stdout: Optional[bytes], tmp: str,
              expect_files: Dict[str, Optional[bytes]]) -> List[str]:
    """The problems of one finished run: its status, its output after the
    banner (None: any) and the files it left."""
    problems: List[str] = []
    if proc.stderr:
        problems.append(f"{label}wrote to standard error: {proc.stderr!r}")
    if proc.returncode != status:
        problems.append(f"{label}exit status {proc.returncode}, expected {status}")
    if not proc.stdout.startswith(BANNER):
        problems.append(label + diff_bytes("banner", BANNER, proc.stdout[:len(BANNER)]))
    elif stdout is not None and proc.stdout[len(BANNER):] != stdout:
        problems.append(label + diff_bytes("standard output", stdout, proc.stdout[len(BANNER):]))
    for rel, expected in expect_files.items():
        path = os.path.join(tmp, rel)
        if expected is None:
            if os.path.lexists(path):
                problems.append(f"{label}{rel} exists but should not")
            continue
        if not os.path.isfile(path):
            problems.append(f"{label}{rel} is missing")
            continue
        if expected is PRESENT:
            continue
        with open(path, "rb") as f:
            actual = f.read()
        if actual != expected:
            problems.append(label + diff_bytes(rel, expected, actual))
    return problems


def run_case(stoppel: str, case: Case) -> List[str]:
    problems: List[str] = []
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp, _torn_down(case, tmp):
        lay_out(tmp, case.dirs, case.files, case.config)
        if case.setup:
            case.setup(tmp)
        args = case.args if case.args is not None else ["test.cfg"]
        proc = run_program(stoppel, args, tmp, case.faketime, case.env)
        problems += check_run("", proc, case.status, case.stdout, tmp, case.expect_files)
        if case.check:
            problems.extend(case.check(tmp, proc.stdout))
        for n, later in enumerate(case.next_runs, 1):
            proc = run_program(stoppel, args, tmp, case.faketime, later.env)
            problems += check_run(f"next run {n}: ", proc, later.status, later.stdout, tmp,
                                  later.expect_files)
        if case.no_work_file:
            for root, _dirs, names in os.walk(tmp):
                if WORK_FILE in names:
                    problems.append(f"work file left in {os.path.relpath(root, tmp)}")
    return problems


def report(name: str, problems: List[str], limit: Optional[int] = None) -> bool:
    """Prints the outcome of one named check; true when it passed."""
    if not problems:
        print(f"ok   {name}")
        return True
    print(f"FAIL {name}")
    for p in problems[:limit]:
        print("    " + p.replace("\n", "\n    "))
    return False


def run_named(tests, only: Optional[str], limit: Optional[int] = None) -> Tuple[int, int]:
    """Runs (name, check) pairs, where a check gives its problems; gives the
    counts of passed and failed checks."""
    passed = failed = 0
    for name, test in tests:
        if only and only not in name:
            continue
        if report(name, test(), limit):
            passed += 1
        else:
            failed += 1
    return passed, failed


def main(cases: List[Case], needs_faketime: bool = False) -> None:
    opts = parse_args()
    if needs_faketime and not have_faketime():
        skip("faketime is not installed")
    names = [case.name for case in cases]
    doubled = sorted({n for n in names if names.count(n) > 1})
    if doubled:
        print(f"FAIL case names used twice: {doubled}")
        sys.exit(1)
    passed = failed = skipped = 0
    for case in cases:
        if opts.only and opts.only not in case.name:
            continue
        if case.faketime and not have_faketime():
            if leave_out(case.name, "faketime is not installed"):
                skipped += 1
            else:
                failed += 1
            continue
        if report(case.name, run_case(opts.stoppel, case)):
            passed += 1
        else:
            failed += 1
    finish(passed, failed, skipped)


def finish(passed: int, failed: int, skipped: int = 0) -> None:
    """Prints the counts and ends the script: failed when a check failed,
    skipped when all were left out."""
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    if failed:
        sys.exit(1)
    sys.exit(SKIP if skipped and not passed else 0)


# ---- Faults: real conditions (root, chattr, tmpfs) and the injection shim ----

MSG_LOG_NOT_CLOSED = b"Fehler beim Schliessen des LogFiles ! Abbruch ...\n"
MSG_WORK_NOT_CLOSED = utf8("Fehler beim Schliessen des gekürzten LogFiles ! Abbruch ...\n")
MSG_REPLACE_FAILED = b"Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...\n"
MSG_DELETE_FAILED = utf8("Fehler beim Löschen des Temp-Files ! Abbruch ...\n")
MSG_FATAL_DELETE = utf8("FATALER Fehler beim Löschen des Temp-Files ! Abbruch ...\n")
MSG_READ_FAILED = b"Fehler beim Lesen des LogFiles ! Abbruch ...\n"


def percent(cut: int, total: int) -> int:
    """The pack rate as printed: the share in single precision, truncated."""
    if total == 0:
        return 0
    import struct
    return int(struct.unpack("f", struct.pack("f", cut / total * 100.0))[0])


def in_ci() -> bool:
    """A CI run (CI=true): it runs as root with everything installed, so
    nothing may be skipped there."""
    return os.environ.get("CI") == "true"


def wait_stopped(proc, deadline: float = 60) -> bool:
    """Waits until the fault shim has stopped the program (state T); False
    when it ended or did not stop within `deadline` seconds."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        with open(f"/proc/{proc.pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return True
        time.sleep(0.005)
    return False


def skip(reason: str) -> None:
    """Skips the whole script; in CI, where it must run, fails instead."""
    if in_ci():
        print(f"FAIL: {reason} (CI runs as root with everything installed)")
        sys.exit(1)
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def leave_out(what: str, reason: str) -> bool:
    """Says that `what` is left out for `reason`; in CI that is a failure
    (false: the script must fail)."""
    if in_ci():
        print(f"FAIL {what} cannot run: {reason} (CI runs as root with everything installed)")
        return False
    print(f"skip {what}: {reason}")
    return True


def fault_shim(stoppel: str) -> str:
    """The fault injection library (tests/shim) built beside the program."""
    path = os.path.join(os.path.dirname(os.path.abspath(stoppel)), "tests", "shim",
                        "libfault_shim.so")
    if not os.path.isfile(path):
        print(f"FAIL the fault shim is not built: {path}")
        sys.exit(1)
    return path


def fault_env(shim: str, call: str, path: str, error: str = "EIO", times="1", skip_calls: int = 0,
              offset: Optional[int] = None, report: str = "fault.report") -> Dict[str, str]:
    """The environment that makes `call` fail for `path` (relative to the
    program's directory); every injected fault adds a line to `report`."""
    env = {"LD_PRELOAD": shim, "FAULT_CALL": call, "FAULT_PATH": path, "FAULT_ERRNO": error,
           "FAULT_TIMES": str(times), "FAULT_SKIP": str(skip_calls), "FAULT_REPORT": report,
           # A sanitizer build wants its runtime first in the library list.
           "ASAN_OPTIONS": (os.environ.get("ASAN_OPTIONS", "") +
                            ":verify_asan_link_order=0").lstrip(":")}
    if offset is not None:
        env["FAULT_OFFSET"] = str(offset)
    return env


def faults_injected(directory: str, report: str = "fault.report") -> int:
    """How many faults the shim injected in a run in `directory`."""
    try:
        with open(os.path.join(directory, report), "rb") as f:
            return len(f.read().splitlines())
    except FileNotFoundError:
        return 0


def injected(count: int):
    """A case check that the shim injected exactly `count` faults."""
    def check(tmp, _stdout):
        got = faults_injected(tmp)
        return [] if got == count else [f"{got} faults injected, expected {count}"]
    return check


def chattr(path: str, flags: str) -> None:
    subprocess.run(["chattr", flags, path], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def chattr_refused() -> Optional[str]:
    """Why `chattr +i` cannot be used in the temporary directory, or None."""
    if os.geteuid() != 0:
        return "chattr needs root"
    if shutil.which("chattr") is None:
        return "chattr is not installed (e2fsprogs)"
    with tempfile.TemporaryDirectory(prefix="stoppel-probe-") as tmp:
        probe = os.path.join(tmp, "probe")
        open(probe, "wb").close()
        try:
            chattr(probe, "+i")
        except subprocess.CalledProcessError:
            return f"chattr +i is refused on the file system of {tempfile.gettempdir()}"
        try:
            try:
                with open(probe, "ab"):
                    pass
                return "an immutable file can still be written"
            except PermissionError:
                return None
        finally:
            chattr(probe, "-i")


def mount_tmpfs(path: str, options: str) -> None:
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def unmount(path: str) -> None:
    if os.path.ismount(path):
        subprocess.run(["umount", path], check=False)


def mount_refused() -> Optional[str]:
    """Why a tmpfs cannot be mounted here, or None."""
    if os.geteuid() != 0:
        return "mounting a tmpfs needs root"
    with tempfile.TemporaryDirectory(prefix="stoppel-probe-") as tmp:
        point = os.path.join(tmp, "mnt")
        try:
            mount_tmpfs(point, "size=64k")
        except (subprocess.CalledProcessError, FileNotFoundError):
            return "mount -t tmpfs is refused"
        unmount(point)
    return None


@dataclasses.dataclass
class Trimmer:
    """A trimming kind with an entry that, on FAULT_LOG, keeps its last four
    lines: the fault tests run each fault against every kind that has it."""
    kind: str
    entry: str  # configuration line; {log} stands for the log's path
    report: bytes  # the statistics it prints for FAULT_LOG
    faketime: Optional[str] = None

    def config(self, log: str = "log") -> bytes:
        return self.entry.format(log=log).encode() + b"\n"


# Ten dated lines, 1 to 10 March 1994, with CR LF line ends.
FAULT_LOG = crlf(*[f"{d:02d}.03.1994 entry {d}" for d in range(1, 11)])
FAULT_KEPT = crlf(*[f"{d:02d}.03.1994 entry {d}" for d in range(7, 11)])

TRIMMERS = [
    Trimmer("ByLines", '{log},no,ByLines,"",4', lines_report(10, 4, 6, 60)),
    # 81 bytes from the end is the first byte of line 7; one step back
    # finds the line feed of line 6.
    Trimmer("ByBytes", '{log},no,ByBytes,"",81', bytes_report(201, 82, 119, 59)),
    # On 15 March 1994 the last 9 days begin on 7 March.
    Trimmer("ByDate", '{log},yes,ByDate,"%d.%m.%Y",9',
            date_report("1.3.94", "7.3.94", "10.3.94", 6, 10, 60),
            faketime="1994-03-15 12:00:00"),
]


MSG_CUT_NOT_MADE = (b"LogFile wurde ohne Pause beschrieben und konnte nicht gekuerzt werden"
                    b" ! Abbruch ...\n")


def pending(log: str) -> bytes:
    """The line under the failure of a replacement that the next run
    finishes (the record and the work file stay)."""
    return b"Der naechste Lauf kuerzt " + utf8(log) + b" fertig.\n"


def partly_written(log: str, cause: str) -> bytes:
    """A replacement that failed for `cause` after the log was touched
    (result 14): the message, its detail and the line for the next run."""
    return MSG_REPLACE_FAILED + file_detail(log, cause) + pending(log)


def earlier_finished(log: str) -> bytes:
    """What a run prints when it finished the replacement of `log` that an
    earlier run left under way."""
    return utf8(f"Abgebrochenes Kürzen von {log} fertiggestellt.\n")


def earlier_nothing_left(named: str) -> bytes:
    """A record whose log was untouched or already finished (`named`: the
    log, or the record when it names none); the record goes."""
    return utf8(f"Abgebrochenes Kürzen von {named}: LogFile war unverändert oder schon fertig.\n")


def earlier_not_finished(log: str, cause: str) -> bytes:
    """Finishing the earlier replacement of `log` failed; the record stays."""
    return (utf8(f"Abgebrochenes Kürzen von {log} nicht fertiggestellt ! Abbruch ...\n") +
            file_detail(log, cause))


def earlier_kept(named: str, why: str, kept: Optional[str]) -> bytes:
    """A record that cannot be applied, for `why`: kept under the name
    `kept`, or (None) left where it is because it could not be renamed."""
    where = ("die Aufzeichnung bleibt, wo sie ist." if kept is None
             else f"die Aufzeichnung bleibt in {kept}.")
    return utf8(f"Abgebrochenes Kürzen von {named} nicht fortgesetzt ({why}), {where}\n")


# ---- A writer that appends to a log while the program trims it ----

# Appends numbered lines with O_APPEND, one write a line, at a given rate
# (lines a second) up to a given count (0: no limit), until SIGTERM; prints
# "started" once the log is open and, at its end, how many lines it wrote.
# Arguments: the log, the rate, the count, the text before each number, and
# the line end (LF or CRLF).
WRITER = r"""
import os, signal, sys, time
path, rate, cap, prefix = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].encode()
end = {"CRLF": b"\r\n", "LF": b"\n"}[sys.argv[5]]
fd = os.open(path, os.O_WRONLY | os.O_APPEND)
stop = False
def on_term(*_):
    global stop
    stop = True
signal.signal(signal.SIGTERM, on_term)
n, t0 = 0, time.monotonic()
print("started", flush=True)
while not stop:
    due = int((time.monotonic() - t0) * rate)
    if cap:
        due = min(due, cap)
    while n < due and not stop:
        n += 1
        os.write(fd, prefix + b"%08d appended by the writer, whole and in order" % n + end)
    time.sleep(0.0005)
os.close(fd)
print(n, flush=True)
"""
WRITER_BODY = b" appended by the writer, whole and in order"


class Writer:
    """A running WRITER on `path`: stop() ends it and gives the number of
    lines it wrote; line(n) is its n-th line as it wrote it."""

    def __init__(self, path: str, rate: int, crlf_ends: bool = False, prefix: bytes = b"",
                 cap: int = 0):
        self.prefix = prefix
        self.end = b"\r\n" if crlf_ends else b"\n"
        self.proc = subprocess.Popen(
            [sys.executable, "-c", WRITER, path, str(rate), str(cap), prefix.decode(),
             "CRLF" if crlf_ends else "LF"], stdout=subprocess.PIPE)
        self.proc.stdout.readline()

    def line(self, n: int) -> bytes:
        return self.prefix + b"%08d" % n + WRITER_BODY + self.end

    def stop(self) -> int:
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        out, _ = self.proc.communicate(timeout=60)
        return int(out.split()[-1])


class WriterLines:
    """Checks looks at a log that holds nothing but a Writer's lines (and
    perhaps, at its end, a line still being written): every line whole, with
    the writer's line end, the numbers rising by one and never going back
    from one look to the next. `lost` gathers the numbers that a look
    missed between two of its lines, which is a problem unless gaps are
    allowed (where a cut can lose lines, to count them)."""

    def __init__(self, crlf_ends: bool, gaps_allowed: bool = False):
        self.crlf_ends = crlf_ends
        self.gaps_allowed = gaps_allowed
        self.previous: List[int] = []
        self.lost: set = set()

    @staticmethod
    def is_line_start(tail: bytes) -> bool:
        """Whether `tail` can be the beginning of a line being written."""
        digits = tail[:8]
        return (digits.isdigit() or not digits) and (WRITER_BODY + b"\r").startswith(tail[8:]) \
            and (len(tail) <= 8 or len(digits) == 8)

    def look(self, data: bytes) -> List[str]:
        problems = []
        lines = data.split(b"\n")
        tail = lines.pop()  # after the last LF: empty, or a line still being written
        if tail and not self.is_line_start(tail):
            problems.append(f"damaged last line {tail!r}")
        numbers, ends = [], []
        for line in lines:
            m = re.fullmatch(rb"(\d{8})" + re.escape(WRITER_BODY) + rb"(\r?)", line)
            if not m:
                problems.append(f"damaged line {line!r}")
                return problems
            numbers.append(int(m.group(1)))
            ends.append(m.group(2) == b"\r")
        for a, b in zip(numbers, numbers[1:]):
            if b > a + 1:
                self.lost.update(range(a + 1, b))
                if not self.gaps_allowed:
                    problems.append(f"lines {a + 1} to {b - 1} are missing")
            elif b != a + 1:
                problems.append(f"line {b} after line {a}")
        if any(e != self.crlf_ends for e in ends):
            problems.append("a line's end is not the one the writer wrote")
        if numbers:
            first, last = numbers[0], numbers[-1]
            if self.previous and (first < self.previous[0] or last < self.previous[1]):
                problems.append(f"lines {first}..{last} after "
                                f"{self.previous[0]}..{self.previous[1]}")
            elif self.previous and first > self.previous[1] + 1:
                problems.append(f"lines {self.previous[1] + 1} to {first - 1} were cut before "
                                "a look saw them: the check needs a log that keeps more")
            self.previous[:] = [first, last]
        return problems


def trim_lines(stoppel: str, directory: str):
    """Runs the configuration test.cfg in `directory`, one ByLines entry for
    the log `log`; gives its problems and whether it cut something."""
    proc = run_program(stoppel, ["test.cfg"], directory, timeout=60)
    problems = []
    if proc.returncode != 0 or proc.stderr:
        problems.append(f"status {proc.returncode}, error output {proc.stderr!r}")
    m = re.fullmatch(re.escape(BANNER + announce("log")) +
                     rb"Zeilen im alten LogFile {15}: (\d+)\.\n"
                     rb"Zeilen im neuen LogFile {15}: (\d+)\.\n.*\n\n" + re.escape(summary(1)),
                     proc.stdout, re.S)
    if not m:
        problems.append(f"unexpected output {proc.stdout!r}")
        return problems, False
    return problems, int(m.group(1)) > int(m.group(2))


@dataclasses.dataclass
class WriterRun:
    """What trims_under_writer saw."""
    problems: List[str]
    trims: int = 0
    cutting: int = 0
    written: int = 0
    lost: int = 0  # lines
    losing: int = 0  # runs of lost lines: the trims that lost some


def trims_under_writer(stoppel: str, directory: str, rate: int, keep: int, trims: int,
                       max_trims: int, crlf_ends: bool = False,
                       gaps_allowed: bool = False) -> WriterRun:
    """Trims the log `log` in `directory` (ByLines, keeping `keep`) again
    and again while a Writer appends to it at `rate` lines a second, until
    `trims` trims have cut something (or `max_trims` ran), and looks at the
    log after each trim (WriterLines). Then it stops the writer and trims
    once more: the log must then hold the last `keep` lines up to the
    writer's last, or, where gaps are allowed, whole lines in order that end
    with the writer's last; the lines that a look missed count as lost."""
    log = os.path.join(directory, "log")
    open(log, "wb").close()
    with open(os.path.join(directory, "test.cfg"), "wb") as f:
        f.write(b'log,no,ByLines,"",%d\n' % keep)
    result = WriterRun([])
    looks = WriterLines(crlf_ends, gaps_allowed)
    writer = Writer(log, rate, crlf_ends)
    try:
        while result.cutting < trims and result.trims < max_trims and not result.problems:
            found, cut = trim_lines(stoppel, directory)
            result.trims += 1
            result.cutting += cut
            with open(log, "rb") as f:
                found += looks.look(f.read())
            result.problems += [f"after trim {result.trims}: {p}" for p in found]
        if result.cutting < trims and not result.problems:
            result.problems.append(f"only {result.cutting} of {result.trims} trims cut something")
    finally:
        result.written = writer.stop()
    found, _cut = trim_lines(stoppel, directory)
    result.problems += found
    with open(log, "rb") as f:
        final = f.read()
    last = result.written
    if gaps_allowed:
        result.problems += [f"at the end: {p}" for p in looks.look(final)]
        if not final.endswith(writer.line(last)):
            result.problems.append(f"the log does not end with the writer's last line, {last}")
    elif not result.problems and final != b"".join(writer.line(n)
                                                   for n in range(last - keep + 1, last + 1)):
        result.problems.append(f"the last {keep} lines up to the writer's last, {last}, "
                               "are not what the log holds at the end")
    result.lost = len(looks.lost)
    result.losing = sum(1 for n in looks.lost if n - 1 not in looks.lost)
    return result


def can_collapse(directory: str) -> bool:
    """Whether the file system of `directory` can collapse a range out of a
    file (fallocate FALLOC_FL_COLLAPSE_RANGE)."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_long, ctypes.c_long]
    path = os.path.join(directory, "probe")
    block = os.statvfs(directory).f_bsize
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        os.write(fd, b"x" * 3 * block)
        return libc.fallocate(fd, 0x08, 0, block) == 0
    finally:
        os.close(fd)
        os.unlink(path)


# ---- File systems on loop-mounted images ----

@dataclasses.dataclass
class ImageFs:
    """A file system made on an image file and loop-mounted."""
    name: str
    mkfs: List[str]  # the command, the image's path follows
    size: int  # of the image, in MiB (each mkfs has a floor)


IMAGE_FILE_SYSTEMS = {
    "ext4": ImageFs("ext4", ["mkfs.ext4", "-q", "-F"], 128),
    "xfs": ImageFs("xfs", ["mkfs.xfs", "-q", "-f"], 320),
    "btrfs": ImageFs("btrfs", ["mkfs.btrfs", "-q", "-f"], 256),
}


@contextlib.contextmanager
def loop_mounted(fs: ImageFs):
    """Makes a fresh file system of kind `fs` on a sparse image in a
    temporary directory, mounts it, and gives the mount point; unmounts and
    removes it all however the block ends. Raises OSError with the reason
    when the image cannot be made or mounted."""
    with tempfile.TemporaryDirectory(prefix=f"stoppel-{fs.name}-") as tmp:
        image, point = os.path.join(tmp, "image"), os.path.join(tmp, "mnt")
        os.mkdir(point)
        with open(image, "wb") as f:
            f.truncate(fs.size << 20)
        for cmd in (fs.mkfs + [image], ["mount", "-o", "loop", image, point]):
            try:
                proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            except FileNotFoundError:
                raise OSError(f"{cmd[0]} is not installed")
            if proc.returncode != 0:
                raise OSError(f"{cmd[0]} failed: "
                              f"{proc.stdout.decode(errors='replace').strip()}")
        try:
            yield point
        finally:
            unmount(point)


class ReattachedImage:
    """An ext4 file system on an image file, attached to a loop device and
    mounted; remount() unmounts it and mounts it again through another loop
    device, as after a restart that found the disks in another order: the
    files, their inodes and birth times stay, the device number changes.
    Use it as a context manager: everything is unmounted, detached and
    removed however the block ends. Raises OSError with the reason when the
    image cannot be made, attached or mounted."""

    def __init__(self, size_mib: int = 64):
        self._tmp = tempfile.TemporaryDirectory(prefix="stoppel-ext4-")
        self.image = os.path.join(self._tmp.name, "image")
        self.point = os.path.join(self._tmp.name, "mnt")
        self._size = size_mib
        self._device = None

    @staticmethod
    def _run(cmd: List[str]) -> str:
        try:
            proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except FileNotFoundError:
            raise OSError(f"{cmd[0]} is not installed")
        if proc.returncode != 0:
            raise OSError(f"{' '.join(cmd)} failed: {proc.stdout.decode(errors='replace').strip()}")
        return proc.stdout.decode().strip()

    def _attach_and_mount(self) -> str:
        device = self._run(["losetup", "--find", "--show", self.image])
        try:
            self._run(["mount", "-t", "ext4", device, self.point])
        except OSError:
            self._run(["losetup", "-d", device])
            raise
        return device

    def __enter__(self):
        try:
            os.mkdir(self.point)
            with open(self.image, "wb") as f:
                f.truncate(self._size << 20)
            self._run(["mkfs.ext4", "-q", "-F", "-b", "4096", self.image])
            self._device = self._attach_and_mount()
        except BaseException:
            self._tmp.cleanup()
            raise
        return self

    def remount(self) -> Tuple[int, int]:
        """Mounts the file system again through another loop device; gives
        the device numbers of the mount point before and after."""
        before = os.stat(self.point).st_dev
        self._run(["umount", self.point])
        old = self._device
        # The old device stays attached until the new one is mounted, so
        # that the new one is another.
        self._device = self._attach_and_mount()
        self._run(["losetup", "-d", old])
        return before, os.stat(self.point).st_dev

    def __exit__(self, *exc):
        unmount(self.point)
        if self._device:
            subprocess.run(["losetup", "-d", self._device], check=False)
        self._tmp.cleanup()
        return False
