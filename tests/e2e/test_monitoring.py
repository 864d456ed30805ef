"""Monitoring: --strict (status 3 for a run that went through with a faulty
entry), --quiet (only what needs a person), --json (the report as JSON
lines) and the journal's priority prefixes where standard output is the
systemd journal. Each row runs the program in a fresh directory and
compares its whole standard output and its exit status; the JSON rows are
also read back with Python's json module."""

import json
import os
import subprocess
import tempfile
from typing import Dict, List, Optional

from command_texts import DRY_RUN_DONE
from harness import (BANNER, WORK_FILE, announce, bad_directive, bytes_report,
                     config_not_opened, date_report, diff_bytes, fault_env, fault_shim,
                     have_faketime, lay_out, lines_report, lf, log_not_opened, parse_args,
                     program_env, read_file, run_named, skip, summary, unknown_kind,
                     whole_run_problems)

TODAY = "2026-03-15 12:00:00"

A_LOG = lf("one", "two", "three", "four", "five")  # ByLines 2 keeps four, five
# 20 bytes; ByBytes 10 keeps the second line. The report counts the new
# length from the line feed before it (11), the JSON "after" holds the
# bytes that the log keeps (10).
B_LOG = lf("x" * 9, "y" * 9)
D_LOG = lf("2026-03-10 a", "2026-03-14 b", "2026-03-15 c")  # ByDate 2 keeps the last two
FILES = {"a.log": A_LOG, "b.log": B_LOG, "d.log": D_LOG}

A_ENTRY = b'a.log,no,ByLines,"",2\n'
B_ENTRY = b'b.log,no,ByBytes,"",10\n'
D_ENTRY = b'd.log,yes,ByDate,"%Yxx-%m-%d",2\n'
MISSING_ENTRY = b'missing.log,no,ByLines,"",2\n'
REJECTED_ENTRY = b'r.log,no,ByWeeks,"",2\n'
BAD_PATTERN_ENTRY = b'a.log,no,ByLines,"%q",2\n'

A_TEXT = announce("a.log") + lines_report(5, 2, 3, 60)
B_TEXT = announce("b.log") + bytes_report(20, 11, 9, 45)
D_TEXT = announce("d.log") + date_report("10.3.26", "14.3.26", "15.3.26", 1, 3, 33)
MISSING_TEXT = announce("missing.log") + log_not_opened("missing.log")
MSG_LOG_NOT_OPENED = "Konnte LogFile nicht öffnen ! Abbruch ..."


def jline(value) -> bytes:
    """A JSON line as the program writes it: no blanks, UTF-8 as it is."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode() + b"\n"


def size(lines: Optional[int], nbytes: int) -> dict:
    return {"lines": lines, "bytes": nbytes}


def entry(log, kind, result, before, after, faulty=False, dry=False, dates=None, messages=()):
    value = {"log": log, "kind": kind, "result": result, "faulty": faulty, "dry_run": dry,
             "before": before, "after": after}
    if kind == "ByDate":
        value.update(dates or {"first_date": None, "oldest_kept": None, "last_date": None})
    value["messages"] = list(messages)
    return jline(value)


def run_summary(entries, faulty, status, dry=False, ended_early=False, messages=()):
    return jline({"entries": entries, "faulty": faulty, "status": status, "dry_run": dry,
                  "ended_early": ended_early, "messages": list(messages)})


def a_json(dry=False):
    return entry("a.log", "ByLines", 0, size(5, 24), size(2, 10), dry=dry)


B_JSON = entry("b.log", "ByBytes", 0, size(None, 20), size(None, 10))
D_JSON = entry("d.log", "ByDate", 0, size(3, 39), size(2, 26),
               dates={"first_date": "2026-03-10", "oldest_kept": "2026-03-14",
                      "last_date": "2026-03-15"})
MISSING_JSON = entry("missing.log", "ByLines", 6, None, None, faulty=True,
                     messages=[MSG_LOG_NOT_OPENED, "  (missing.log: nicht vorhanden)"])
REJECTED_JSON = entry("r.log", None, None, None, None, faulty=True,
                      messages=["Unbekannter Typ der LogFile-Bearbeitung ! Abbruch...",
                                '  (Zeile 2, Feld 3 (Art der Bearbeitung): "ByWeeks")'])
BAD_PATTERN_MESSAGES = ["Error im CFG-File ! Falsches Zeichen nach '%' !",
                        "  (Zeile 2, Datumsformat \"%q\", Zeichen nach '%': 'q')"]
TRIMMED = {"a.log": lf("four", "five"), "b.log": lf("y" * 9),
           "d.log": lf("2026-03-14 b", "2026-03-15 c")}

# name, options, configuration, whole standard output, exit status, files afterwards
TABLE = [
    # --strict
    ("strict, a faulty entry: status 3", ["--strict"], A_ENTRY + MISSING_ENTRY,
     BANNER + A_TEXT + MISSING_TEXT + summary(2, 1), 3, {"a.log": TRIMMED["a.log"]}),
    ("strict, every entry carried out: status 0", ["--strict"], A_ENTRY + B_ENTRY,
     BANNER + A_TEXT + B_TEXT + summary(2), 0, {"a.log": TRIMMED["a.log"]}),
    ("strict, every entry line rejected: status 3", ["--strict"], b"remark\n" + REJECTED_ENTRY,
     BANNER + unknown_kind(2, "ByWeeks") + summary(0), 3, {}),
    ("strict, no entry at all: status 0", ["--strict"], b"remark\n",
     BANNER + summary(0), 0, {}),
    ("strict, a run that ends early keeps its status", ["--strict"],
     MISSING_ENTRY + BAD_PATTERN_ENTRY,
     BANNER + bad_directive(2, "%q", b"q"), 4, {"a.log": A_LOG}),
    ("without strict a faulty entry leaves status 0", [], A_ENTRY + MISSING_ENTRY,
     BANNER + A_TEXT + MISSING_TEXT + summary(2, 1), 0, {}),
    # --quiet
    ("quiet, a clean run prints nothing", ["--quiet"], A_ENTRY + B_ENTRY, b"", 0,
     {"a.log": TRIMMED["a.log"], "b.log": TRIMMED["b.log"]}),
    ("quiet, a clean dry run prints nothing", ["-q", "-n"], A_ENTRY, b"", 0, {"a.log": A_LOG}),
    ("quiet, one faulty entry among clean ones", ["-q"], A_ENTRY + MISSING_ENTRY + B_ENTRY,
     BANNER + MISSING_TEXT + summary(3, 1), 0,
     {"a.log": TRIMMED["a.log"], "b.log": TRIMMED["b.log"]}),
    ("quiet and strict", ["--quiet", "--strict"], MISSING_ENTRY + A_ENTRY,
     BANNER + MISSING_TEXT + summary(2, 1), 3, {}),
    ("quiet dry run with a faulty entry", ["-n", "-q"], A_ENTRY + MISSING_ENTRY,
     BANNER + MISSING_TEXT + summary(2, 1) + DRY_RUN_DONE, 0, {"a.log": A_LOG}),
    ("quiet, a rejected entry line is printed", ["-q"], A_ENTRY + REJECTED_ENTRY,
     BANNER + unknown_kind(2, "ByWeeks") + summary(1, 1), 0, {}),
    ("quiet, a bad date pattern ends the run and is printed", ["-q"],
     A_ENTRY + BAD_PATTERN_ENTRY, BANNER + bad_directive(2, "%q", b"q"), 4, {"a.log": A_LOG}),
    ("quiet, a configuration that cannot be opened", ["-q", "none.cfg"], A_ENTRY,
     BANNER + config_not_opened("none.cfg"), 2, {}),
    # --json
    ("json, every kind", ["--json"], A_ENTRY + B_ENTRY + D_ENTRY,
     a_json() + B_JSON + D_JSON + run_summary(3, 0, 0), 0, TRIMMED),
    ("json, a dry run", ["-n", "--json"], A_ENTRY,
     a_json(dry=True) + run_summary(1, 0, 0, dry=True), 0, {"a.log": A_LOG}),
    ("json, a faulty entry and a rejected entry line", ["--json"],
     MISSING_ENTRY + REJECTED_ENTRY + A_ENTRY,
     MISSING_JSON + REJECTED_JSON + a_json() + run_summary(2, 2, 0), 0, {}),
    ("json and strict", ["--json", "--strict"], MISSING_ENTRY,
     MISSING_JSON + run_summary(1, 1, 3), 3, {}),
    ("json, a run that ends with status 4", ["--json"], A_ENTRY + BAD_PATTERN_ENTRY + B_ENTRY,
     run_summary(0, 0, 4, ended_early=True, messages=BAD_PATTERN_MESSAGES), 4,
     {"a.log": A_LOG, "b.log": B_LOG}),
    ("json, a configuration that cannot be opened", ["--json", "none.cfg"], A_ENTRY,
     run_summary(0, 0, 2, ended_early=True, messages=[
         "Kann ConfigFile nicht oeffnen ! Abbruch...", "  (none.cfg: nicht vorhanden)"]),
     2, {}),
    ("json and quiet: only the faulty entries and the run", ["--json", "--quiet"],
     A_ENTRY + MISSING_ENTRY + B_ENTRY, MISSING_JSON + run_summary(3, 1, 0), 0, {}),
    ("json and quiet, a clean run: the run alone", ["--json", "-q"], A_ENTRY,
     run_summary(1, 0, 0), 0, {}),
    ("json, an empty log by date", ["--json"], D_ENTRY,
     entry("d.log", "ByDate", 0, size(0, 0), size(0, 0),
           dates={"first_date": None, "oldest_kept": "2026-03-14", "last_date": None}) +
     run_summary(1, 0, 0), 0, {}),
    # A pattern's matches are entries of their own; a log passed over by
    # missingok is an entry that is not faulty.
    ("json, a pattern's match and a log passed over", ["--json"],
     b'a*.log,no,ByLines,"",2\n' + b'gone.log,no,ByLines,"",2,missingok\n',
     a_json() + entry("gone.log", "ByLines", 0, None, None,
                      messages=["LogFile nicht vorhanden, übergangen (missingok)."]) +
     run_summary(2, 0, 0), 0, {"a.log": TRIMMED["a.log"]}),
    ("quiet, a log passed over is no fault", ["-q", "--strict"],
     b'gone.log,no,ByLines,"",2,missingok\n' + A_ENTRY, b"", 0, {"a.log": TRIMMED["a.log"]}),
]
EMPTY_D = {"json, an empty log by date": {"d.log": b""}}

# Logs whose names hold a byte that is not UTF-8 (Latin-1 "ä"): one that is
# trimmed, one that is missing, whose name also stands in a detail line.
ODD_NAMES = [b"l\xe4.log", b"m\xe4.log"]
ODD_CONFIG = b"".join(name + b',no,ByLines,"",2\n' for name in ODD_NAMES)
ODD_STDOUT = (
    b'{"log":"l\\udce4.log","kind":"ByLines","result":0,"faulty":false,"dry_run":false,'
    b'"before":{"lines":5,"bytes":24},"after":{"lines":2,"bytes":10},"messages":[]}\n' +
    b'{"log":"m\\udce4.log","kind":"ByLines","result":6,"faulty":true,"dry_run":false,'
    b'"before":null,"after":null,"messages":["' + MSG_LOG_NOT_OPENED.encode() + b'",'
    b'"  (m\\udce4.log: nicht vorhanden)"]}\n' + run_summary(2, 1, 0))


# A work file that cannot be removed ends the run with status 10; the fault
# shim (tests/shim) makes every removal of it fail.
STUCK_MESSAGES = ["Fehler beim Löschen des Temp-Files ! Abbruch ...",
                  "  ($cuttemp.$$$: in Benutzung)",
                  "FATALER Fehler beim Löschen des Temp-Files ! Abbruch ...",
                  "  ($cuttemp.$$$: in Benutzung)"]
STUCK_STDOUT = (entry("a.log", "ByLines", 10, size(5, 24), size(2, 10), faulty=True,
                      messages=STUCK_MESSAGES) +
                run_summary(1, 1, 10, ended_early=True, messages=STUCK_MESSAGES[2:]))


def check_stuck(stoppel) -> List[str]:
    with tempfile.TemporaryDirectory(prefix="stoppel-monitoring-") as tmp:
        lay_out(tmp, [], FILES, A_ENTRY + B_ENTRY)
        env = fault_env(fault_shim(stoppel), "unlink", WORK_FILE, "EBUSY", "always")
        proc = run_in(stoppel, tmp, ["--json", "test.cfg"], None, env)
        problems = whole_run_problems(proc, STUCK_STDOUT, 10) + json_read_back(proc.stdout)
        if read_file(tmp, "b.log") != B_LOG:
            problems.append("the entry after the one that ended the run was carried out")
        return problems


def run_in(stoppel: str, tmp: str, args: List[str], faketime: Optional[str],
           env: Optional[Dict[str, str]] = None, stdout_file: Optional[str] = None):
    """Runs the program in `tmp`; with `stdout_file` its standard output
    goes to that file (whose bytes stand in `stdout` afterwards)."""
    cmd = [os.path.abspath(stoppel)] + args
    env = program_env(faketime, env)
    if stdout_file is None:
        return subprocess.run(cmd, cwd=tmp, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
    with open(stdout_file, "wb") as out:
        proc = subprocess.run(cmd, cwd=tmp, env=env, stdout=out, stderr=subprocess.PIPE,
                              timeout=120)
    proc.stdout = read_file(tmp, stdout_file)
    return proc


def json_read_back(stdout: bytes) -> List[str]:
    """Every line of a JSON report is one JSON value; the last is the run."""
    problems = []
    values = []
    for line in stdout.splitlines():
        try:
            values.append(json.loads(line))
        except ValueError as e:
            problems.append(f"not JSON: {line!r} ({e})")
    if not problems and (not values or "status" not in values[-1]):
        problems.append("the last line is not the run's object")
    return problems


def check_row(stoppel, args, config, stdout, status, after, files) -> List[str]:
    with tempfile.TemporaryDirectory(prefix="stoppel-monitoring-") as tmp:
        lay_out(tmp, [], files, config)
        given = args if any(a.endswith(".cfg") for a in args) else args + ["test.cfg"]
        proc = run_in(stoppel, tmp, given, TODAY)
        problems = whole_run_problems(proc, stdout, status)
        if "--json" in args:
            problems += json_read_back(proc.stdout)
        for rel, expected in after.items():
            actual = read_file(tmp, rel)
            if actual != expected:
                problems.append(diff_bytes(rel, expected, actual or b""))
        return problems


def check_odd_names(stoppel) -> List[str]:
    """The names come back byte for byte through surrogateescape."""
    with tempfile.TemporaryDirectory(prefix="stoppel-monitoring-") as tmp:
        lay_out(tmp, [], {}, ODD_CONFIG)
        with open(os.path.join(os.fsencode(tmp), ODD_NAMES[0]), "wb") as f:
            f.write(A_LOG)
        proc = run_in(stoppel, tmp, ["--json", "test.cfg"], None)
        problems = whole_run_problems(proc, ODD_STDOUT, 0) + json_read_back(proc.stdout)
        if problems:
            return problems
        trimmed, missing = (json.loads(line) for line in proc.stdout.splitlines()[:2])
        back = [trimmed["log"].encode("utf-8", "surrogateescape"),
                missing["log"].encode("utf-8", "surrogateescape")]
        if back != ODD_NAMES:
            problems.append(f"the names read back as {back!r}")
        detail = missing["messages"][1].encode("utf-8", "surrogateescape")
        if detail != b"  (" + ODD_NAMES[1] + b": nicht vorhanden)":
            problems.append(f"the detail line read back as {detail!r}")
        return problems


def journal_identity(path: str) -> str:
    st = os.stat(path)
    return f"{st.st_dev}:{st.st_ino}"


def prefixed(priority: bytes, text: bytes) -> bytes:
    return b"".join(priority + line for line in text.splitlines(keepends=True))


INFO = b"<6>"
ERROR = b"<3>"
# name, options, configuration, whole standard output, status; the journal
# variable names standard output (True) or another file (False)
JOURNAL_TABLE = [
    ("journal: a faulty entry's lines are errors, the rest information", [], True,
     A_ENTRY + MISSING_ENTRY,
     prefixed(INFO, BANNER + A_TEXT) + prefixed(ERROR, MISSING_TEXT) +
     prefixed(INFO, summary(2, 1)), 0),
    ("journal: a message that ends the run is an error", ["-n"], True,
     A_ENTRY + BAD_PATTERN_ENTRY,
     prefixed(INFO, BANNER) + prefixed(ERROR, bad_directive(2, "%q", b"q")) +
     prefixed(INFO, DRY_RUN_DONE), 4),
    ("journal with quiet and strict", ["-q", "--strict"], True, A_ENTRY + MISSING_ENTRY,
     prefixed(INFO, BANNER) + prefixed(ERROR, MISSING_TEXT) + prefixed(INFO, summary(2, 1)), 3),
    ("journal with JSON and quiet", ["--json", "-q"], True, A_ENTRY + MISSING_ENTRY,
     prefixed(ERROR, MISSING_JSON) + prefixed(INFO, run_summary(2, 1, 0)), 0),
    ("journal: a wrong command line is an error", ["-x"], True, A_ENTRY,
     prefixed(INFO, BANNER) + prefixed(ERROR, b"Unbekannte Option -x ! Abbruch...\n" +
                                       b"Aufruf :\n\n Stoppel <CfgFileName>\n"
                                       b"     CfgFileName : Filename des ConfigFiles\n"), 1),
    ("a journal variable that names another file changes nothing", [], False,
     A_ENTRY + MISSING_ENTRY, BANNER + A_TEXT + MISSING_TEXT + summary(2, 1), 0),
]


def check_journal(stoppel, args, names_output, config, stdout, status) -> List[str]:
    with tempfile.TemporaryDirectory(prefix="stoppel-monitoring-") as tmp:
        lay_out(tmp, [], FILES, config)
        out = os.path.join(tmp, "out")
        open(out, "wb").close()
        named = out if names_output else os.path.join(tmp, "test.cfg")
        proc = run_in(stoppel, tmp, args + ["test.cfg"], None,
                      {"JOURNAL_STREAM": journal_identity(named)}, stdout_file=out)
        return whole_run_problems(proc, stdout, status)


def main():
    opts = parse_args()
    if not have_faketime():
        skip("faketime is not installed")
    tests = []
    for name, args, config, stdout, status, after in TABLE:
        files = dict(FILES, **EMPTY_D.get(name, {}))
        tests.append((name, lambda a=args, c=config, o=stdout, s=status, f=after, fi=files:
                      check_row(opts.stoppel, a, c, o, s, f, fi)))
    tests.append(("json, paths that are not UTF-8, read back",
                  lambda: check_odd_names(opts.stoppel)))
    tests.append(("json, a work file that stays ends the run with status 10",
                  lambda: check_stuck(opts.stoppel)))
    for name, args, names_output, config, stdout, status in JOURNAL_TABLE:
        tests.append((name, lambda a=args, n=names_output, c=config, o=stdout, s=status:
                      check_journal(opts.stoppel, a, n, c, o, s)))
    passed, failed = run_named(tests, opts.only)
    print(f"{passed} passed, {failed} failed")
    raise SystemExit(1 if failed else 0)


if __name__ == "__main__":
    main()
