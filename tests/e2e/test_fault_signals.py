"""SIGINT, SIGTERM and SIGHUP stop a run, for real: the program is stopped
by the fault shim (SIGSTOP) right before a chosen call, sent the signal, and
continued. While an entry reads its log, the entry ends at its next read:
its work file goes, the run says in one line which signal stopped it and
ends with status 128 + the signal, with no summary; the log is as it was.
While a log is changed (the final removal of the work file of a trim that
cut), the change goes on to its end, and the run stops before the next
entry, whose log stays as it was."""

import os
import signal

import tempfile

from harness import (BANNER, WORK_FILE, announce, date_head, diff_bytes, fault_env, fault_shim,
                     faults_injected, finish, have_faketime, lay_out, lines_report, parse_args,
                     read_file, run_named, start_program, stat_line,
                     wait_stopped)

OPTS = parse_args()
STOPPEL = os.path.abspath(OPTS.stoppel)
SHIM = fault_shim(STOPPEL)

# A log of 4 MiB in lines of 64 bytes, dated 1 to 14 March 1994: read in
# blocks of 1 MiB, it takes several reads.
LINES = 65536
LOG = b"".join((b"%02d.03.1994 line %08d " % (1 + i * 14 // LINES, i)).ljust(63, b"x") + b"\n"
               for i in range(LINES))
NOW = "1994-03-15 12:00:00"


def stopped_line(sig: signal.Signals) -> bytes:
    return f"Lauf durch Signal {sig.name} abgebrochen.\n".encode()


def stop_and_signal(top: str, config: bytes, files, call: str, path: str, skip_calls: int,
                    sig: signal.Signals, faketime=None):
    """Runs the program in `top`, stopped before the (skip_calls + 1)-th
    `call` on `path`, sends it `sig` and lets it go on; gives its problems,
    output and status."""
    lay_out(top, [], files, config)
    proc = start_program(STOPPEL, ["test.cfg"], top, faketime,
                         fault_env(SHIM, call, path, "STOP", 1, skip_calls))
    if not wait_stopped(proc):
        out, err = proc.communicate(timeout=60)
        return [f"the program did not stop: status {proc.returncode}, {out!r}, {err!r}"], b"", None
    proc.send_signal(sig)
    proc.send_signal(signal.SIGCONT)
    out, err = proc.communicate(timeout=60)
    problems = [] if faults_injected(top) == 1 else ["the shim did not stop the program once"]
    if err:
        problems.append(f"error output {err!r}")
    return problems, out, proc.returncode


def leftovers(top: str, expected):
    left = sorted(set(os.listdir(top)) - {"test.cfg", "fault.report"})
    return [] if left == sorted(expected) else [f"the directory holds {left}, not {expected}"]


def while_reading(kind: str, entry: str, call: str, skip_calls: int, sig: signal.Signals):
    def check():
        with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as top:
            problems, out, status = stop_and_signal(
                top, f"big.log,yes,{kind},\"%d.%m.%Y\",{entry}\n".encode(), {"big.log": LOG},
                call, "big.log", skip_calls, sig, NOW if kind == "ByDate" else None)
            if status is None:
                return problems
            # What the trimmer prints before it has read anything stays.
            before = {"ByLines": b"",
                      "ByBytes": stat_line("Länge des alten LogFiles", "4194304 Bytes."),
                      "ByDate": date_head("1.3.94", "13.3.94")}[kind]
            expected = BANNER + announce("big.log") + before + stopped_line(sig)
            if out != expected:
                problems.append(diff_bytes("the output", expected, out))
            if status != 128 + sig.value:
                problems.append(f"status {status}, expected {128 + sig.value}")
            if read_file(top, "big.log") != LOG:
                problems.append("the log changed")
            return problems + leftovers(top, ["big.log"])
    return check


def between_entries():
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as top:
        small = b"".join(b"line %d\n" % i for i in range(1, 11))
        config = b'a.log,no,ByLines,"",4\nb.log,no,ByLines,"",4\n'
        problems, out, status = stop_and_signal(
            top, config, {"a.log": small, "b.log": small}, "unlink", WORK_FILE, 0, signal.SIGINT)
        if status is None:
            return problems
        expected = (BANNER + announce("a.log") + lines_report(10, 4, 6, 60) +
                    stopped_line(signal.SIGINT))
        if out != expected:
            problems.append(diff_bytes("the output", expected, out))
        if status != 130:
            problems.append(f"status {status}, expected 130")
        if read_file(top, "a.log") != b"".join(b"line %d\n" % i for i in range(7, 11)):
            problems.append(f"a.log is not trimmed: {read_file(top, 'a.log')!r}")
        if read_file(top, "b.log") != small:
            problems.append("b.log changed")
        return problems + leftovers(top, ["a.log", "b.log"])


def main():
    tests = [
        ("SIGINT while ByLines reads its log", while_reading("ByLines", "100", "pread", 1,
                                                             signal.SIGINT)),
        ("SIGTERM while ByDate reads its log", while_reading("ByDate", "3", "pread", 1,
                                                             signal.SIGTERM)),
        ("SIGHUP while ByBytes reads its log", while_reading("ByBytes", "100K", "pread", 0,
                                                             signal.SIGHUP)),
        ("SIGINT while a trim removes its work file, before the next entry", between_entries),
    ]
    if not have_faketime():
        tests = [t for t in tests if "ByDate" not in t[0]]
    passed, failed = run_named(tests, OPTS.only)
    finish(passed, failed)


if __name__ == "__main__":
    main()
