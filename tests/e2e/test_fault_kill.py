"""A trim killed at any point is finished by the next run.

The program is killed (SIGKILL, from the fault shim) right before the k-th
call of one kind that changes a file (write, pwrite, copy_file_range, fsync,
fdatasync, fallocate, ftruncate, rename, unlink) on any file, for every k
that an uninterrupted run reaches: the shim counts them first, in a run that
only reports each call, and where a kind of call comes more than MAX_K times
an even spread of its k is taken. A daemon then appends two lines, and the
program runs once more without the shim. Where the killed run left its
record, that run must say in one line that it finished the interrupted trim
or that the log was unchanged or already finished (as the log after the
kill shows), and nothing where the killed run left no record (a work file
alone, removed as every leftover work file is); then it goes on as usual:
its report and the log it leaves must be byte for byte those of
uninterrupted runs, either trim, append, trim or append, trim, and the
log's directory must hold nothing but the log.

The same with a writer that appends a numbered line every millisecond (one
write each, O_APPEND) while the killed run and the next run happen, at a
spread of the points: once the writer has stopped and the program has run
once more, the log must hold the part of the original log that the kind
keeps and every line the writer wrote, exactly once, whole, in order.

Every kind runs on a log of 700 numbered and dated lines (44 KiB, eleven
blocks of 4 KiB), once keeping a part shorter than the part cut and once a
longer one, with LF and with CR LF line ends. The uninterrupted runs are
also checked against what the kind keeps, computed here. The sweep without
a writer runs again on a tmpfs (where root may mount one), which cannot
collapse a range out of a file: there the old rest goes by a cut to length."""

import dataclasses
import datetime
import os
import re
import signal
import tempfile
from typing import Optional

from harness import (Writer, diff_bytes, earlier_finished, earlier_nothing_left,
                     faketime_leftovers_removed, fault_env, fault_shim, faults_injected,
                     finish, have_faketime, lay_out, leave_out, mount_refused, mount_tmpfs,
                     parse_args, read_file, run_named, run_program, skip, start_program, summary,
                     unmount, utf8)

OPTS = parse_args()
STOPPEL = os.path.abspath(OPTS.stoppel)
SHIM = fault_shim(STOPPEL)

# The calls that change a file, as the shim names them (rename stands for
# renameat and renameat2 too, unlink for unlinkat).
CALLS = ["write", "pwrite", "copy_file_range", "fsync", "fdatasync", "fallocate", "ftruncate",
         "rename", "unlink"]
MAX_K = 12  # the k of one call swept, at most
WRITER_POINTS = 5  # points of each configuration swept with a writer
WRITER_RATE = 1000  # lines a second
# The writer stops writing after this many lines (a quarter of a second at
# its rate), so that every one of them falls into the part each kind keeps.
WRITER_CAP = 250

NOW = "1994-03-15 12:00:00"
TODAY = datetime.date(1994, 3, 15)
DAYS = 30
LINES = 700
LINE_TEXT = 62  # bytes of a line before its line end
LOG_DIR = "logs"
LOG = LOG_DIR + "/log"
RECORD = "$cuttemp.rec"
NOTICE = utf8("Abgebrochenes Kürzen von ")


@dataclasses.dataclass
class Config:
    kind: str
    number: int  # lines, bytes or days
    shape: str  # the kept part against the part cut
    crlf: bool
    where: str = "disk"  # or "tmpfs": a file system that cannot collapse; or a
    # mounted image (SCRATCH names its mount point)

    @property
    def name(self):
        on = f" on {self.where}" if self.where != "disk" else ""
        return (f"{self.kind} {self.number}, kept part {self.shape}, "
                f"{'CR LF' if self.crlf else 'LF'}{on}")

    @property
    def end(self):
        return b"\r\n" if self.crlf else b"\n"

    @property
    def faketime(self):
        return NOW if self.kind == "ByDate" else None

    def entry(self):
        return f'{LOG},yes,{self.kind},"%d.%m.%Y",{self.number}\n'.encode()


# The kinds with the number that keeps a part shorter than the part cut
# (about 280 of 700 lines), and one that keeps a longer part (about 600).
KINDS = [("ByLines", 300, 600), ("ByBytes", 20000, 40000), ("ByDate", 12, 25)]
CONFIGS = [Config(kind, number, shape, crlf)
           for kind, shorter, longer in KINDS
           for number, shape in ((shorter, "shorter"), (longer, "longer"))
           for crlf in (False, True)]


# Where the scratch directories go, by Config.where: the temporary
# directory's file system, and a tmpfs mounted for the run where root may.
SCRATCH = {"disk": None}


def scratch(config: Config):
    return tempfile.TemporaryDirectory(prefix="stoppel-e2e-", dir=SCRATCH[config.where])


def dated(day: datetime.date, text: bytes) -> bytes:
    return day.strftime("%d.%m.%Y").encode() + b" " + text


def original(config: Config) -> bytes:
    first = TODAY - datetime.timedelta(days=DAYS - 1)
    return b"".join(
        dated(first + datetime.timedelta(days=i * DAYS // LINES),
              b"%05d line of the log " % i).ljust(LINE_TEXT, b"x") + config.end
        for i in range(LINES))


def appended(config: Config) -> bytes:
    return b"".join(dated(TODAY, b"appended by the daemon, line %d" % n) + config.end
                    for n in (1, 2))


def lines_of(data: bytes):
    """The lines of `data`, each with its line feed (a last one without)."""
    return re.findall(rb"[^\n]*\n|[^\n]+$", data)


def kept(config: Config, data: bytes) -> bytes:
    """What the kind keeps of `data`: the last lines, the lines after the
    line feed at or before the byte N before the end, or the lines of the
    last days."""
    lines = lines_of(data)
    if config.kind == "ByLines":
        return b"".join(lines[-config.number:])
    if config.kind == "ByBytes":
        # From the byte N before the end back to a line feed (that byte
        # itself, if it is one); the log begins after it. None, or only the
        # first byte: nothing is cut.
        if config.number >= len(data):
            return data
        lf = data.rfind(b"\n", 0, min(len(data) - config.number, len(data) - 1) + 1)
        return data if lf <= 0 else data[lf + 1:]
    oldest = (TODAY - datetime.timedelta(days=config.number - 1)).strftime("%Y%m%d").encode()
    return b"".join(l for l in lines if l[6:10] + l[3:5] + l[0:2] >= oldest)


def append(path: str, data: bytes) -> None:
    """Appends each line of `data` as a daemon does: O_APPEND, one write."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    try:
        for line in data.splitlines(keepends=True):
            os.write(fd, line)
    finally:
        os.close(fd)


def run(config: Config, top: str, env=None):
    return run_program(STOPPEL, ["test.cfg"], top, config.faketime, env)


def clean_run(proc, what: str):
    if proc.returncode == 0 and not proc.stderr and proc.stdout.endswith(summary(1)):
        return []
    return [f"{what}: status {proc.returncode}, error output {proc.stderr!r}, "
            f"output {proc.stdout!r}"]


@dataclasses.dataclass
class Reference:
    """What uninterrupted runs give: the report and the log of a run after
    trim and append, and after append alone; the calls of a trim."""
    outcomes: list  # (label, report, log)
    calls: dict


def reference(config: Config):
    """The uninterrupted runs, and their problems."""
    problems = []
    log = original(config)
    outcomes = []
    for label, before in (("trim, append, trim", None), ("append, trim", log)):
        with scratch(config) as top:
            lay_out(top, [LOG_DIR], {LOG: log}, config.entry())
            if before is None:
                problems += clean_run(run(config, top), "the first trim")
                trimmed = read_file(top, LOG)
                if trimmed != kept(config, log):
                    problems.append(diff_bytes("the trimmed log", kept(config, log), trimmed))
                before = trimmed
            append(os.path.join(top, LOG), appended(config))
            proc = run(config, top)
            problems += clean_run(proc, f"the last run of {label}")
            after = read_file(top, LOG)
            if after != kept(config, before + appended(config)):
                problems.append(diff_bytes(f"the log after {label}",
                                           kept(config, before + appended(config)), after))
            outcomes.append((label, proc.stdout, after))
    calls = {}
    for call in CALLS:
        with scratch(config) as top:
            lay_out(top, [LOG_DIR], {LOG: log}, config.entry())
            proc = run(config, top, fault_env(SHIM, call, "*", "PASS", "always",
                                              report="calls.report"))
            problems += clean_run(proc, f"the run that counts {call}")
            calls[call] = faults_injected(top, "calls.report")
    if not any(calls.values()):
        problems.append("a trim makes none of the calls")
    return Reference(outcomes, calls), problems


def spread(count: int, most: int):
    """1 to count, or `most` of them evenly spread, the first and the last
    among them."""
    if count <= most:
        return list(range(1, count + 1))
    return sorted({1 + round(i * (count - 1) / (most - 1)) for i in range(most)})


def points(ref: Reference):
    return [(call, k) for call in CALLS for k in spread(ref.calls[call], MAX_K)]


def leftovers(top: str):
    return sorted(set(os.listdir(os.path.join(top, LOG_DIR))) - {"log"})


def notices(top: str, left, changed: Optional[bool]):
    """The lines of which the next run must print one, for what the killed
    run left; none where it left no record. `changed`: whether the killed
    run changed the log (None: either). A record that the kill left empty
    names no log; the line may name the record instead."""
    if RECORD not in left:
        return set()
    names = [LOG] + ([f"{LOG_DIR}/{RECORD}"] if not read_file(top, f"{LOG_DIR}/{RECORD}") else [])
    lines = set()
    for name in names:
        if changed is not True:
            lines.add(earlier_nothing_left(name))
        if changed is not False:
            lines.add(earlier_finished(name))
    return lines


def killed_run(config: Config, top: str, call: str, k: int):
    """Runs the trim killed before the k-th `call`; gives its problems and
    what it left beside the log."""
    proc = start_program(STOPPEL, ["test.cfg"], top, config.faketime,
                         fault_env(SHIM, call, "*", "KILL", 1, k - 1, report="kill.report"))
    out, err = proc.communicate(timeout=120)
    if proc.returncode == -signal.SIGKILL:
        faketime_leftovers_removed(proc.pid)
    if proc.returncode != -signal.SIGKILL or faults_injected(top, "kill.report") != 1:
        return [f"the run was not killed: status {proc.returncode}, output {out!r}, "
                f"error output {err!r}"], []
    return [], leftovers(top)


def next_run(config: Config, top: str, expected):
    """The run after the kill, which must print one of the lines `expected`
    (none when it is empty); gives its problems and its report without that
    line."""
    proc = run(config, top)
    problems = clean_run(proc, "the next run")
    lines = proc.stdout.splitlines(keepends=True)
    said = [l for l in lines if l.startswith(NOTICE)]
    if len(said) != (1 if expected else 0) or (said and said[0] not in expected):
        problems.append(f"the next run says {said} about the interrupted trim, expected "
                        f"{'one of ' + str(sorted(expected)) if expected else 'nothing'}")
    rest = b"".join(l for l in lines if not l.startswith(NOTICE))
    if leftovers(top):
        problems.append(f"left beside the log: {leftovers(top)}")
    return problems, rest


def kill_point(config: Config, ref: Reference, call: str, k: int, between=None):
    """The sweep's check at one point; `between`, when given, runs after
    the kill and gives its problems (a restart, say)."""
    with scratch(config) as top:
        lay_out(top, [LOG_DIR], {LOG: original(config)}, config.entry())
        problems, left = killed_run(config, top, call, k)
        if not problems and between:
            problems = between()
        if problems:
            return problems
        log = read_file(top, LOG)
        expected = notices(top, left, log not in (original(config), kept(config, original(config))))
        append(os.path.join(top, LOG), appended(config))
        problems, rest = next_run(config, top, expected)
        log = read_file(top, LOG)
        if not any(rest == out and log == after for _label, out, after in ref.outcomes):
            for label, out, after in ref.outcomes:
                problems.append(f"not what {label} gives:\n" +
                                (diff_bytes("the report", out, rest) if rest != out else
                                 diff_bytes("the log", after, log)))
        return problems


def writer_point(config: Config, call: str, k: int):
    with scratch(config) as top:
        log = original(config)
        lay_out(top, [LOG_DIR], {LOG: log}, config.entry())
        writer = Writer(os.path.join(top, LOG), WRITER_RATE, config.crlf,
                        dated(TODAY, b"line "), WRITER_CAP)
        try:
            problems, left = killed_run(config, top, call, k)
            if not problems:
                problems += next_run(config, top, notices(top, left, None))[0]
        finally:
            written = writer.stop()
        problems += clean_run(run(config, top), "the run after the writer stopped")
        final = read_file(top, LOG)
        lines = [writer.line(n) for n in range(1, written + 1)]
        found = [l for l in lines_of(final) if l.startswith(writer.prefix)]
        if found != lines:
            at = len(writer.prefix)
            got = [int(l[at:at + 8]) if l[at:at + 8].isdigit() else l for l in found]
            problems.append(f"the writer wrote lines 1 to {written}, the log holds {got}")
        expected = kept(config, log + b"".join(lines))
        if final != expected:
            problems.append(diff_bytes("the log", expected, final))
        return problems


def sweep(config: Config, with_writer: bool, between=None):
    ref, problems = reference(config)
    if problems:
        return problems
    todo = points(ref)
    if with_writer:
        todo = todo[::max(1, len(todo) // WRITER_POINTS)]
    for call, k in todo:
        found = (writer_point(config, call, k) if with_writer else
                 kill_point(config, ref, call, k, between))
        problems += [f"killed before {call} #{k}: {p}" for p in found]
    counts = ", ".join(f"{c} {n}" for c, n in ref.calls.items() if n)
    print(f"     {len(todo)} points; calls of a trim: {counts}")
    return problems


def main():
    if not have_faketime():
        skip("faketime is not installed")
    tests = [(f"killed, appended, run again: {c.name}", lambda c=c: sweep(c, False))
             for c in CONFIGS]
    tests += [(f"killed and run again under a writer: {c.name}", lambda c=c: sweep(c, True))
              for c in CONFIGS]
    # The old rest goes by a cut to length where the file system cannot
    # collapse it (a writer may then lose a line, so no writer there).
    refused = mount_refused()
    failed = 0
    if refused:
        failed += 0 if leave_out("the sweep on tmpfs", refused) else 1
    else:
        tests += [(f"killed, appended, run again: {c.name}", lambda c=c: sweep(c, False))
                  for c in (dataclasses.replace(c, where="tmpfs") for c in CONFIGS)]
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as top:
        if not refused:
            SCRATCH["tmpfs"] = os.path.join(top, "tmpfs")
            mount_tmpfs(SCRATCH["tmpfs"], "size=64m")
        try:
            passed, more = run_named(tests, OPTS.only, limit=12)
        finally:
            if not refused:
                unmount(SCRATCH["tmpfs"])
    finish(passed, failed + more)


if __name__ == "__main__":
    main()
