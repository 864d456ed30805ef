"""Logs held open by other processes while the program runs, for real.

A process that holds the log open for writing without O_APPEND (a program
that opens it with O_WRONLY or O_RDWR alone, a shell's `>` or `exec 3>`)
writes at its own offset: after a trim its next line would land there,
behind a run of NUL bytes. Such a log is not cut: the entry fails after its
statistics with a message and a detail line that names the process, the
log stays byte for byte as it was, and the writer's next line lands where
it would have anyway. A dry run says the same and changes nothing. Writers
that append and readers do not count: such a log is trimmed, and an
appending writer that goes on writing while the program runs loses no line
(on a file system that cannot collapse a range out of a file a line can be
lost in a window of microseconds, which `test_fault_concurrency.py`
measures; there the check allows gaps).

Each case starts its process in its directory before the run, has it write
one more line after the run, and compares the whole output (the process id
and name put in) and the log as bytes."""

import os
import re
import subprocess
import sys
import time

from command_texts import DRY_RUN_DONE
from harness import (BANNER, Case, Writer, WriterLines, announce, bytes_report, can_collapse,
                     detail, diff_bytes, lf, lines_report, main, percent, read_file, summary,
                     utf8)

MSG_WRITER_WITHOUT_APPEND = utf8(
    "LogFile ist ohne O_APPEND zum Schreiben geöffnet, Kürzen hinterließe Nullbytes ! Abbruch "
    "...\n")
REMEDY = ("der Schreiber muss das LogFile zum Anhängen öffnen (>> statt >, O_APPEND) oder nach "
          "dem Kürzen neu gestartet werden")


def refused(log: str, holders) -> bytes:
    """The message and the detail line for a log that `holders` write
    without O_APPEND."""
    named = ", ".join(f"PID {h.pid} ({h.command()})" for h in sorted(holders, key=lambda h: h.pid))
    return MSG_WRITER_WITHOUT_APPEND + detail(f"{log}: geöffnet von {named}; {REMEDY}")


# A process that opens the log as `how` says, writes each line it reads
# from standard input with one write(2), and answers "written".
HOLDER = r"""
import os, sys
flags = {"write": os.O_WRONLY | os.O_CREAT | os.O_TRUNC, "read-write": os.O_RDWR,
         "append": os.O_WRONLY | os.O_APPEND}[sys.argv[2]]
fd = os.open(sys.argv[1], flags, 0o644)
print("open", flush=True)
for line in sys.stdin:
    os.write(fd, line.encode())
    print("written", flush=True)
"""

# The same as a shell does it: `exec 3>log`, then `echo ... >&3`.
SHELL_HOLDER = r"""
exec 3>"$1"
echo open
while IFS= read -r line; do
  printf '%s\n' "$line" >&3
  echo written
done
"""


class Holder:
    """A process that holds the log open while a case runs."""

    def __init__(self, argv, cwd: str):
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def wait_open(self, path: str) -> None:
        """Waits until the process holds `path` open."""
        target = os.stat(path)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            for fd in os.listdir(f"/proc/{self.pid}/fd"):
                try:
                    st = os.stat(f"/proc/{self.pid}/fd/{fd}")
                except FileNotFoundError:
                    continue
                if (st.st_dev, st.st_ino) == (target.st_dev, target.st_ino):
                    return
            time.sleep(0.01)
        raise RuntimeError(f"process {self.pid} did not open {path}")

    def answer(self, expected: bytes) -> None:
        got = self.proc.stdout.readline()
        if got != expected + b"\n":
            raise RuntimeError(f"process {self.pid} said {got!r}, not {expected!r}")

    def write(self, line: bytes) -> None:
        self.proc.stdin.write(line)
        self.proc.stdin.flush()
        self.answer(b"written")

    def command(self) -> str:
        with open(f"/proc/{self.pid}/comm") as f:
            return f.read().rstrip("\n")

    def end(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


HOLDERS = {}  # by case directory


def held(how: str, before: bytes):
    """A setup: a process that opens `log` as `how` says ("write",
    "read-write", "append", "shell" for `exec 3>log`, "tail" for
    `tail -f log`) and has written the lines `before` through it."""
    def setup(tmp):
        log = os.path.join(tmp, "log")
        if how == "shell":
            holder = Holder(["bash", "-c", SHELL_HOLDER, "bash", log], tmp)
        elif how == "tail":
            holder = Holder(["tail", "-f", log], tmp)
        else:
            holder = Holder([sys.executable, "-c", HOLDER, log, how], tmp)
        HOLDERS[tmp] = holder
        if how == "tail":
            holder.wait_open(log)
            return
        holder.answer(b"open")
        for line in before.splitlines(keepends=True):
            holder.write(line)
    return setup


def teardown(tmp):
    """Ends the case's process, however the case went."""
    holder = HOLDERS.pop(tmp)
    if isinstance(holder, Holder):
        holder.end()
    elif holder.proc.poll() is None:
        holder.stop()


def afterwards(expected_output, log_after_run: bytes, next_line: bytes, log_after_line: bytes):
    """A check: the whole output (`expected_output` of the holders, after
    the banner), the log after the run; then the holder writes `next_line`
    (a reader: another process appends it) and the log must be
    `log_after_line`: no NUL bytes where the log was shortened."""
    def check(tmp, stdout):
        holder = HOLDERS[tmp]
        problems = []
        expected = BANNER + expected_output([holder])
        if stdout != expected:
            problems.append(diff_bytes("standard output", expected, stdout))
        log = read_file(tmp, "log")
        if log != log_after_run:
            problems.append(diff_bytes("log after the run", log_after_run, log or b""))
        if holder.proc.args[0] == "tail":
            with open(os.path.join(tmp, "log"), "ab") as f:
                f.write(next_line)
        else:
            holder.write(next_line)
        log = read_file(tmp, "log")
        if log != log_after_line:
            problems.append(diff_bytes("log after the next line", log_after_line, log or b""))
        return problems
    return check


LINES = lf(*[f"line {n:02d} of the writer" for n in range(1, 11)])
NEXT = b"line 11 of the writer\n"
KEPT = lf(*[f"line {n:02d} of the writer" for n in range(8, 11)])  # the last three
CFG_LINES = b'log,no,ByLines,"",3\n'
CFG_BYTES = b'log,no,ByBytes,"",70\n'  # from the line feed before line 7 on


def cases():
    lines_cut = lines_report(10, 3, 7, 70)
    bytes_cut = bytes_report(220, 89, 131, 59)
    return [
        Case("a writer without O_APPEND: refused, the log unchanged, its next line at its end",
             CFG_LINES, setup=held("write", LINES), teardown=teardown,
             check=afterwards(lambda h: announce("log") + lines_cut + refused("log", h) +
                              summary(1, 1), LINES, NEXT, LINES + NEXT)),
        Case("a writer that reads and writes without O_APPEND: refused", CFG_BYTES,
             files={"log": LINES}, setup=held("read-write", b""), teardown=teardown,
             # It writes at its offset, the log's start.
             check=afterwards(lambda h: announce("log") + bytes_cut + refused("log", h) +
                              summary(1, 1), LINES, NEXT, NEXT + LINES[len(NEXT):])),
        Case("a shell's exec 3>log: refused", CFG_BYTES, setup=held("shell", LINES),
             teardown=teardown,
             check=afterwards(lambda h: announce("log") + bytes_cut + refused("log", h) +
                              summary(1, 1), LINES, NEXT, LINES + NEXT)),
        Case("a dry run reports the writer without O_APPEND and changes nothing", CFG_LINES,
             args=["-n", "test.cfg"], setup=held("write", LINES), teardown=teardown,
             check=afterwards(lambda h: announce("log") + lines_cut + refused("log", h) +
                              summary(1, 1) + DRY_RUN_DONE, LINES, NEXT, LINES + NEXT)),
        Case("a writer with O_APPEND: trimmed, its next line after the kept ones", CFG_LINES,
             files={"log": b""}, setup=held("append", LINES), teardown=teardown,
             check=afterwards(lambda h: announce("log") + lines_cut + summary(1), KEPT, NEXT,
                              KEPT + NEXT)),
        Case("a reader (tail -f): trimmed", CFG_LINES, files={"log": LINES},
             setup=held("tail", b""), teardown=teardown,
             check=afterwards(lambda h: announce("log") + lines_cut + summary(1), KEPT, NEXT,
                              KEPT + NEXT)),
    ]


def writing_all_the_while(tmp):
    """A setup: a writer that appends numbered lines (O_APPEND, 2,000 a
    second) until the check stops it; the run starts once it has written
    1,000."""
    log = os.path.join(tmp, "log")
    writer = Writer(log, rate=2000)
    HOLDERS[tmp] = writer
    while os.path.getsize(log) < 1000 * len(writer.line(1)):
        time.sleep(0.01)


def nothing_lost(tmp, stdout):
    """The check of an appending writer that wrote all the while: the whole
    output for the count the program read, and the log holds the last 100
    of those lines and every line written since, up to the writer's last."""
    last = HOLDERS[tmp].stop()
    m = re.match(re.escape(BANNER + announce("log")) + rb"Zeilen im alten LogFile +: (\d+)\.",
                 stdout)
    if not m:
        return [f"unexpected output {stdout!r}"]
    old = int(m.group(1))
    problems = []
    expected = (BANNER + announce("log") +
                lines_report(old, 100, old - 100, percent(old - 100, old)) + summary(1))
    if stdout != expected:
        problems.append(diff_bytes("standard output", expected, stdout))
    gaps = not can_collapse(tmp)
    lines = WriterLines(crlf_ends=False, gaps_allowed=gaps)
    problems += lines.look(read_file(tmp, "log"))
    if not problems and not gaps and lines.previous != [old - 99, last]:
        problems.append(f"the log holds lines {lines.previous}, not {old - 99} to {last}")
    return problems


if __name__ == "__main__":
    main(cases() + [
        Case("a writer with O_APPEND that writes all the while: trimmed, no line lost",
             b'log,no,ByLines,"",100\n', files={"log": b""}, setup=writing_all_the_while,
             teardown=teardown, check=nothing_lost),
    ])
