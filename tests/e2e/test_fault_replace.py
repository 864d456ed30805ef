"""The replacement of the log, with something happening at a chosen moment.
The fault shim stops the program (SIGSTOP) right before a named call; the
test then appends lines to the log, swaps the log for another file, sends a
signal or starts a second run, and lets the program go on (SIGCONT).

- Lines appended while the program trims are carried into the new log as
  they are, at every step of the replacement.
- The file overwritten is the file that was read: a log path that names
  another file by the time of the replacement fails with result 9, and
  neither file changes.
- SIGTERM, SIGINT and SIGHUP that arrive while the log is being replaced
  take effect once it is whole and the work file and the record are gone.
- A run killed outright at a step of the replacement leaves what the next
  run needs: that run finishes the replacement, or finds it untouched or
  done, and then trims as usual; the log ends byte for byte as trimmed.
- A second run in the same directory, while the first holds it, and a run
  on a log that another process holds locked, fail their entry with the
  message of the work file and result 7.

The replacement is the same for the three trimmers, and the appended lines
at each moment, the swapped log and a crash before every call are
unit-tested for each trimmer on the in-memory Env
(tests/unit/trim_job_test.cc, replace_log_test.cc,
finish_interrupted_cut_test.cc); here they run through the line trimmer,
with real processes, signals and appends.
"""

import fcntl
import os
import signal
import sys
import tempfile
import time

from harness import (BANNER, FAULT_KEPT, FAULT_LOG, MSG_REPLACE_FAILED, RECORD, TRIMMERS,
                     WORK_FILE, announce, diff_bytes, earlier_finished, earlier_nothing_left,
                     fault_env, fault_shim, file_detail, have_faketime, lines_report,
                     other_run_at_log, other_run_in_directory, parse_args, read_file, run_named,
                     run_program, skip, start_program, summary, wait_stopped)

OPTS = parse_args()
STOPPEL = os.path.abspath(OPTS.stoppel)
SHIM = fault_shim(STOPPEL)
DEADLINE = 60  # seconds a step may take before the case counts as hung

# What a writer appends while the program is stopped: a bare LF line, a
# CR LF line, and a last line that is not finished yet. They are carried
# over as they are.
LATE = b"11.03.1994 late 1\n12.03.1994 late 2\r\n13.03.1994 late 3"


def write_file(tmp, rel, content):
    with open(os.path.join(tmp, rel), "wb") as f:
        f.write(content)


def start(tmp, config, env_extra, faketime=None, cfg="test.cfg"):
    write_file(tmp, cfg, config)
    return start_program(STOPPEL, [cfg], tmp, faketime, env_extra)


class Run:
    """One run of the program in a fresh directory, stopped once before
    `call` on `path`: its exit status, its output after the banner, the
    files afterwards and the problems found on the way."""

    def __init__(self, setup, config, call, path, action, faketime=None, skip=0, after=None):
        """`after(tmp)`, when given, runs once the program has ended and
        gives problems of its own."""
        self.problems = []
        with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
            setup(tmp)
            proc = start(tmp, config, fault_env(SHIM, call, path, "STOP", 1, skip), faketime)
            try:
                if wait_stopped(proc):
                    action(tmp, proc)
                else:
                    self.problems.append(f"the program did not stop before {call} on {path}")
                proc.send_signal(signal.SIGCONT)
                out, err = proc.communicate(timeout=DEADLINE)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.status = proc.returncode
            if err:
                self.problems.append(f"wrote to standard error: {err!r}")
            if not BANNER.startswith(out[:len(BANNER)]):
                self.problems.append("no banner")
            self.out = out[len(BANNER):]
            self.files = {}
            if after:
                self.after_files = {rel: read_file(tmp, rel)
                                    for rel in ("log", WORK_FILE, RECORD)}
                self.problems += after(tmp)
            for root, _dirs, names in os.walk(tmp):
                for name in names:
                    rel = os.path.relpath(os.path.join(root, name), tmp)
                    self.files[rel] = read_file(tmp, rel)
            if after:  # the files as the killed run left them
                self.files.update(self.after_files)
            self.links = {rel: os.readlink(os.path.join(tmp, rel)) for rel in self.files
                          if os.path.islink(os.path.join(tmp, rel))}

    def expect(self, status, out, files, out_may_be_cut=False):
        """Checks the run. With out_may_be_cut the output may end early: a
        run ended by a signal loses what it had not yet flushed."""
        if self.status != status:
            self.problems.append(f"exit status {self.status}, expected {status}")
        if self.out != out and not (out_may_be_cut and out.startswith(self.out)):
            self.problems.append(diff_bytes("standard output", out, self.out))
        for rel, content in files.items():
            actual = self.files.get(rel)
            if content is None or actual is None:
                if content != actual:
                    self.problems.append(f"{rel}: expected {content!r}, got {actual!r}")
            elif content != actual:
                self.problems.append(diff_bytes(rel, content, actual))
        return self.problems


def files(**content):
    def setup(tmp):
        for rel, data in content.items():
            write_file(tmp, rel, data)
    return setup


def append_to_log(data):
    def action(tmp, _proc):
        fd = os.open(os.path.join(tmp, "log"), os.O_WRONLY | os.O_APPEND)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)
    return action


# --- Lines appended during the run ------------------------------------------

# When the writer comes: (name, stop call, stop path, calls let pass first).
# The replacement makes the record, appends to the log a filler up to a
# block boundary, a marker line and the new content's last part (its only
# write into a log this small), syncs the log, and collapses the old rest
# out (the third fallocate of the log; the first reserves the space, the
# second asks whether the file system can collapse).
MOMENTS = [
    ("after the log was read", "close", WORK_FILE, 0),
    ("right before the record is made", "open", RECORD, 0),
    ("right before the program's own append", "write", "log", 0),
    ("right after the program's own append", "fdatasync", "log", 0),
    ("right before the old rest is collapsed out", "fallocate", "log", 2),
]


def appended_tests():
    tests = []
    for t in TRIMMERS[:1]:
        for when, call, path, skip in MOMENTS:
            tests.append((f"{t.kind}: lines appended {when}", t.config(), FAULT_LOG, FAULT_KEPT,
                          t.report, t.faketime, call, path, skip))
    return [(name, lambda a=args: appended(*a)) for name, *args in tests]


def appended(config, log, new, report, faketime, call, path, skip):
    run = Run(files(log=log), config, call, path, append_to_log(LATE), faketime, skip)
    return run.expect(0, announce("log") + report + summary(1),
                      {"log": new + LATE, WORK_FILE: None, RECORD: None})


# --- The log is another file by the time it is replaced ---------------------

OTHER = b"another file, not to be touched\r\n"


def link_setup(tmp):
    write_file(tmp, "a.log", FAULT_LOG)
    write_file(tmp, "b.log", OTHER)
    os.symlink("a.log", os.path.join(tmp, "log"))


def repoint_link(tmp, _proc):
    os.symlink("b.log", os.path.join(tmp, "log.new"))
    os.rename(os.path.join(tmp, "log.new"), os.path.join(tmp, "log"))


def rotate(tmp, _proc):
    os.rename(os.path.join(tmp, "log"), os.path.join(tmp, "log.1"))
    write_file(tmp, "log", OTHER)


def swapped_tests():
    tests = []
    for t in TRIMMERS[:1]:
        failed = (announce("log") + t.report + MSG_REPLACE_FAILED +
                  file_detail("log", "ist nicht mehr die Datei, die gelesen wurde") + summary(1, 1))

        def by_link(t=t, failed=failed):
            run = Run(link_setup, t.config(), "close", WORK_FILE, repoint_link, t.faketime)
            problems = run.expect(0, failed, {"a.log": FAULT_LOG, "b.log": OTHER,
                                              WORK_FILE: None})
            if run.links.get("log") != "b.log":
                problems.append("the log's link was changed")
            return problems

        def by_rotation(t=t, failed=failed):
            run = Run(files(log=FAULT_LOG), t.config(), "close", WORK_FILE, rotate,
                      t.faketime)
            return run.expect(0, failed, {"log.1": FAULT_LOG, "log": OTHER,
                                          WORK_FILE: None})

        tests += [(f"{t.kind}: log path repointed to another file during the run", by_link),
                  (f"{t.kind}: log rotated away during the run", by_rotation)]
    return tests


# --- Signals ----------------------------------------------------------------

def send(sig):
    return lambda _tmp, proc: proc.send_signal(sig)


def stopped(sig) -> bytes:
    """The line of a run that a termination signal stopped."""
    return f"Lauf durch Signal {sig.name} abgebrochen.\n".encode()


def signal_tests():
    tests = []
    t = TRIMMERS[0]
    stats = announce("log") + t.report
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        def held(sig=sig):
            # Stopped at the first write into the log: the signal waits until
            # the log is whole and the work file and the record are gone,
            # then stops the run with its line.
            run = Run(files(log=FAULT_LOG), t.config(), "write", "log", send(sig))
            return run.expect(128 + sig, stats + stopped(sig),
                              {"log": FAULT_KEPT, WORK_FILE: None, RECORD: None})
        tests.append((f"{t.kind}: {sig.name} while the log is being replaced waits", held))

    def not_held():
        # Before the replacement nothing is held back: the run stops before
        # it begins, the log untouched and the work file removed.
        run = Run(files(log=FAULT_LOG), t.config(), "close", WORK_FILE,
                  send(signal.SIGTERM))
        return run.expect(128 + signal.SIGTERM, stats + stopped(signal.SIGTERM),
                          {"log": FAULT_LOG, WORK_FILE: None, RECORD: None})
    tests.append((f"{t.kind}: SIGTERM before the replacement stops the run there", not_held))
    return tests


# --- A crash during the replacement -----------------------------------------

# Where the run is killed (SIGKILL, which cannot be held back), what it
# leaves of the log, whether the record is left, and what the next run says
# of it before it trims. The log left is "as read" (FAULT_LOG), "marked"
# (FAULT_LOG, the program's own append with its marker, ending in the new
# content) or "trimmed" (FAULT_KEPT).
CRASHES = [
    ("before the record is made", "open", RECORD, 0, "as read", False, None),
    ("after the record was made, before the log is touched", "write", "log", 0, "as read",
     True, earlier_nothing_left("log")),
    ("after the program's own append, before the old rest is collapsed out", "fallocate",
     "log", 2, "marked", True, earlier_finished("log")),
    ("after the old rest was collapsed out, before the record is removed", "fdatasync", "log",
     2, "trimmed", True, earlier_nothing_left("log")),
    ("after the record was removed, before the work file is", "unlink", WORK_FILE, 0,
     "trimmed", False, None),
]


def run_again(t, line, report):
    """Runs the entry once more on what the killed run left: it must say
    `line` (None: nothing) of the earlier run, print `report` for the log
    it then trims, and leave the trimmed log and neither the work file nor
    the record."""
    def after(tmp):
        proc = run_program(STOPPEL, ["test.cfg"], tmp, t.faketime)
        expected = BANNER + announce("log") + (line or b"") + report + summary(1)
        problems = []
        if proc.returncode != 0 or proc.stderr:
            problems.append(f"the next run: status {proc.returncode}, error {proc.stderr!r}")
        if proc.stdout != expected:
            problems.append(diff_bytes("the next run's output", expected, proc.stdout))
        if read_file(tmp, "log") != FAULT_KEPT:
            problems.append(diff_bytes("log after the next run", FAULT_KEPT,
                                       read_file(tmp, "log") or b""))
        for rel in (WORK_FILE, RECORD):
            if read_file(tmp, rel) is not None:
                problems.append(f"the next run left {rel}")
        return problems
    return after


def is_marked(log):
    """Whether `log` is FAULT_LOG with the program's own append: line feeds,
    one marker line and the new content."""
    rest = log[len(FAULT_LOG):]
    filler = len(rest) - len(rest.lstrip(b"\n"))
    marker = rest[filler:].split(b"\n", 1)[0]
    return (log.startswith(FAULT_LOG) and marker.startswith(b"#stoppel-cut ") and
            rest[filler + len(marker) + 1:] == FAULT_KEPT)


def crash_tests():
    tests = []
    for t in TRIMMERS[:1]:
        # What the trimmer prints for FAULT_KEPT, which it keeps whole.
        kept_report = lines_report(4, 4, 0, 0)
        for when, call, path, skip, left, recorded, line in CRASHES:
            def crash(t=t, call=call, path=path, skip=skip, left=left, recorded=recorded,
                      line=line):
                report = kept_report if left != "as read" else t.report
                run = Run(files(log=FAULT_LOG), t.config(), call, path, send(signal.SIGKILL),
                          t.faketime, skip, after=run_again(t, line, report))
                # The work file stays empty: the new content is the log's own
                # bytes until the cut.
                problems = run.expect(-signal.SIGKILL, announce("log") + t.report,
                                      {WORK_FILE: b""}, True)
                log = run.files.get("log") or b""
                if (run.files.get(RECORD) is not None) != recorded:
                    problems.append("the record was left" if not recorded
                                    else "no record was left")
                expected = {"as read": FAULT_LOG, "trimmed": FAULT_KEPT}.get(left)
                if expected is not None and log != expected:
                    problems.append(diff_bytes("log after the kill", expected, log))
                if left == "marked" and not is_marked(log):
                    problems.append(f"the log is not the old one with the program's own append: "
                                    f"{log!r}")
                return problems
            tests.append((f"{t.kind}: killed {when}", crash))
    return tests


# --- A second run in the same directory -------------------------------------

def second_run_tests():
    tests = []
    for t in TRIMMERS[:1]:
        def second(t=t):
            result = {}

            def run_second(tmp, _proc):
                write_file(tmp, "other", FAULT_LOG)
                env = {}
                proc = start(tmp, t.config("other"), env, t.faketime, cfg="second.cfg")
                out, err = proc.communicate(timeout=DEADLINE)
                result.update(status=proc.returncode, out=out, err=err)

            run = Run(files(log=FAULT_LOG), t.config(), "close", WORK_FILE, run_second,
                      t.faketime)
            problems = run.expect(0, announce("log") + t.report + summary(1),
                                  {"log": FAULT_KEPT, "other": FAULT_LOG, WORK_FILE: None})
            expected = (BANNER + announce("other") +
                        other_run_in_directory("other") +
                        summary(1, 1))
            if result.get("status") != 0 or result.get("err"):
                problems.append(f"second run: status {result.get('status')}, "
                                f"error output {result.get('err')!r}")
            if result.get("out") != expected:
                problems.append(diff_bytes("second run's output", expected,
                                           result.get("out") or b""))
            return problems
        tests.append((f"{t.kind}: a second run while the first holds the directory", second))

        def log_locked(t=t):
            # Another process holds the log's lock, as a run on the same log
            # reached from elsewhere would.
            with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
                write_file(tmp, "log", FAULT_LOG)
                write_file(tmp, "test.cfg", t.config())
                fd = os.open(os.path.join(tmp, "log"), os.O_RDONLY)
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    proc = run_program(STOPPEL, ["test.cfg"], tmp, t.faketime)
                finally:
                    os.close(fd)
                expected = (BANNER + announce("log") +
                            other_run_at_log("log") +
                            summary(1, 1))
                problems = []
                if proc.returncode != 0 or proc.stderr:
                    problems.append(f"status {proc.returncode}, error output {proc.stderr!r}")
                if proc.stdout != expected:
                    problems.append(diff_bytes("standard output", expected, proc.stdout))
                for rel, content in (("log", FAULT_LOG), (WORK_FILE, None), (RECORD, None)):
                    if read_file(tmp, rel) != content:
                        problems.append(f"{rel}: expected {content!r}, got {read_file(tmp, rel)!r}")
                return problems
        tests.append((f"{t.kind}: a run on a log that another process holds locked", log_locked))
    return tests


def main():
    if not have_faketime():
        skip("faketime is not installed")
    passed, failed = run_named(appended_tests() + swapped_tests() + signal_tests() +
                               crash_tests() + second_run_tests(), OPTS.only)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
