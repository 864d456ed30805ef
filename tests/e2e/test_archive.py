"""Entries with an archive (archive=PATH): the lines each trim cuts are
appended to the archive, as they are, as one gzip member or as one zstd
frame per trim, for every kind. After one trim and after three (three
entries of the log in one run), `cat`, `zcat` or `zstdcat` of the archive
gives every cut line in order, `gzip -t` and `zstd -t` accept it, the log
holds the rest, and the statistics end with the archive's line. A dry run
names the archive and the bytes it would get and makes nothing; the JSON
report carries both. An archive serves the logs of one directory only:
logs of two directories that share one fail, and leave it as it was."""

import json
import os
import shutil
import subprocess
import tempfile
import zlib

from harness import (FAULT_LOG, RECORD, WORK_FILE, Case, announce, bytes_report, crlf,
                     date_report, file_detail, finish, have_faketime, lay_out, lines_report,
                     parse_args, percent, report, run_case, run_named, run_program, skip,
                     stat_line, summary)

LINES = [f"{d:02d}.03.1994 entry {d}" for d in range(1, 11)]
FAKETIME = "1994-03-15 12:00:00"

# Each kind's entry keeping the last 8, 6 and 4 lines of FAULT_LOG (lines
# of 20 bytes, the last of 21), with the statistics it prints then. The
# byte counts fall inside a line, whose start the cut moves back to.
KEEPS = {
    "ByLines": [('{log},no,ByLines,"",8', lines_report(10, 8, 2, 20)),
                ('{log},no,ByLines,"",6', lines_report(8, 6, 2, 25)),
                ('{log},no,ByLines,"",4', lines_report(6, 4, 2, 33))],
    # The byte trimmer counts the line feed before the kept part as kept.
    "ByBytes": [('{log},no,ByBytes,"",150', bytes_report(201, 162, 39, percent(39, 201))),
                ('{log},no,ByBytes,"",110', bytes_report(161, 122, 39, percent(39, 161))),
                ('{log},no,ByBytes,"",70', bytes_report(121, 82, 39, percent(39, 121)))],
    # On 15 March 1994 the last 13, 11 and 9 days begin on 3, 5 and 7 March.
    "ByDate": [('{log},yes,ByDate,"%d.%m.%Y",13',
                date_report("1.3.94", "3.3.94", "10.3.94", 2, 10, 20)),
               ('{log},yes,ByDate,"%d.%m.%Y",11',
                date_report("3.3.94", "5.3.94", "10.3.94", 2, 8, 25)),
               ('{log},yes,ByDate,"%d.%m.%Y",9',
                date_report("5.3.94", "7.3.94", "10.3.94", 2, 6, 33))],
}

# How each form reads back and is tested, by the standard tools.
FORMS = {"": (["cat"], None), ".gz": (["zcat"], ["gzip", "-t"]),
         ".zst": (["zstdcat"], ["zstd", "-q", "-t"])}


def archive_line(path: str, appended: int, would: bool = False) -> bytes:
    words = " Bytes gelöschter Zeilen würden angehängt" if would else " Bytes angehängt"
    return stat_line("Archiv", f"{path}, {appended}{words}")


def with_archive_line(report: bytes, line: bytes) -> bytes:
    """The statistics with the archive's line before their closing blank line."""
    assert report.endswith(b"\n\n")
    return report[:-1] + line + b"\n"


def gzip_members(data: bytes) -> int:
    count = 0
    while data:
        member = zlib.decompressobj(16 + zlib.MAX_WBITS)
        member.decompress(data)
        if not member.eof:
            return -1
        data = member.unused_data
        count += 1
    return count


def archive_check(archive: str, form: str, trims: int, log: str, cut: bytes, kept: bytes,
                  earlier: bytes = b"", named: str = ""):
    """The archive reads back as `earlier` + `cut` with its form's tool and
    passes its test, holds one gzip member per trim, the log holds `kept`,
    and the statistics name the archive's bytes."""
    read, test = FORMS[form]

    def check(tmp, stdout):
        problems = []
        path = os.path.join(tmp, archive)
        got = subprocess.run(read + [path], capture_output=True).stdout
        if got != earlier + cut:
            problems.append(f"{' '.join(read)} of the archive gives {got!r}")
        if test and subprocess.run(test + [path], capture_output=True).returncode != 0:
            problems.append(f"{' '.join(test)} refuses the archive")
        with open(path, "rb") as f:
            data = f.read()
        if form == ".gz" and gzip_members(data) != trims:
            problems.append(f"{gzip_members(data)} gzip members, expected {trims}")
        with open(os.path.join(tmp, log), "rb") as f:
            if f.read() != kept:
                problems.append("the log does not hold the lines kept")
        if os.path.lexists(os.path.join(tmp, os.path.dirname(log), RECORD)):
            problems.append("the record was left")
        if trims == 1 and archive_line(named or archive, len(data)) not in stdout:
            problems.append(f"no archive line naming {len(data)} bytes")
        return problems
    return check


def content_cases():
    cases = []
    for kind, keeps in KEEPS.items():
        faketime = FAKETIME if kind == "ByDate" else None
        for form in FORMS:
            archive = f"log.old{form}"
            entry, _ = keeps[2]
            # One trim from the whole log to its last four lines; a plain
            # archive's bytes are the cut lines, so the whole output is known.
            one = entry
            one_report = {"ByLines": lines_report(10, 4, 6, 60),
                          "ByBytes": bytes_report(201, 82, 119, 59),
                          "ByDate": date_report("1.3.94", "7.3.94", "10.3.94", 6, 10, 60)}[kind]
            cut = crlf(*LINES[:6])
            cases.append(Case(
                f"{kind}, archive{form or ' (plain)'}: one trim",
                config=(one.format(log="log") + f",archive={archive}\n").encode(),
                files={"log": FAULT_LOG}, faketime=faketime,
                stdout=None if form else announce("log") + with_archive_line(
                    one_report, archive_line(archive, len(cut))) + summary(1),
                check=archive_check(archive, form, 1, "log", cut, crlf(*LINES[6:]))))
            # Three trims, each an entry of the same log, onto an archive
            # that holds what earlier runs put there.
            earlier = b"from an earlier run\n" if form == "" else b""
            config = "".join(e.format(log="log") + f",archive={archive}\n" for e, _ in keeps)
            files = {"log": FAULT_LOG}
            if earlier:
                files[archive] = earlier
            cases.append(Case(
                f"{kind}, archive{form or ' (plain)'}: three trims",
                config=config.encode(), files=files, faketime=faketime,
                stdout=None if form else announce("log") + b"".join(
                    with_archive_line(r, archive_line(archive, 40)) + announce("log")
                    for _, r in keeps)[:-len(announce("log"))] + summary(3),
                check=archive_check(archive, form, 3, "log", cut, crlf(*LINES[6:]),
                                    earlier)))
    return cases


def json_results(stoppel: str, expected):
    """A check that a run with the JSON report, after the case's run, gives
    the entries the results `expected`."""
    def check(tmp, _stdout):
        proc = run_program(stoppel, ["--json", "test.cfg"], tmp)
        got = [json.loads(line).get("result") for line in proc.stdout.splitlines()[:-1]]
        return [] if got == expected else [f"the JSON report gives the results {got}"]
    return check


def other_cases(stoppel: str):
    cut = crlf(*LINES[:6])
    kept = crlf(*LINES[6:])
    entry = 'logs/app.log,no,ByLines,"",4,archive=../old/app.log.zst\n'

    return [
        Case("an archive in another directory, relative to the log's",
             config=entry.encode(), dirs=["old"], files={"logs/app.log": FAULT_LOG},
             check=archive_check("old/app.log.zst", ".zst", 1, "logs/app.log", cut, kept,
                                 named="logs/../old/app.log.zst")),
        Case("a dry run names the archive and the bytes it would get, and makes nothing",
             config=entry.encode(), dirs=["old"], files={"logs/app.log": FAULT_LOG},
             args=["-n", "test.cfg"],
             stdout=announce("logs/app.log") + with_archive_line(
                 lines_report(10, 4, 6, 60),
                 archive_line("logs/../old/app.log.zst", len(cut), would=True)) + summary(1) +
             b"Probelauf: nichts wurde geaendert.\n",
             expect_files={"old/app.log.zst": None, "logs/app.log": FAULT_LOG}),
        # The configuration is read whole first: the log of an entry below
        # is no archive either, and is trimmed as its own entry says.
        Case("another entry's log as the archive fails the entry and is left to its own entry",
             config=b'a.log,no,ByLines,"",4,archive=b.log\nb.log,no,ByLines,"",1\n',
             files={"a.log": FAULT_LOG, "b.log": b"b 1\nb 2\n"},
             stdout=announce("a.log") + lines_report(10, 4, 6, 60) +
             b"Fehler beim Schreiben des Archivs ! Abbruch ...\n" +
             file_detail("b.log", "ist ein anderes LogFile der Konfiguration") +
             announce("b.log") + lines_report(2, 1, 1, 50) + summary(2, 1),
             expect_files={"a.log": FAULT_LOG, "b.log": b"b 2\n", RECORD: None,
                           WORK_FILE: None}),
        # The record of a trim lies in its log's directory: a log of another
        # directory that shares the archive would lose its cut lines when an
        # interrupted trim's record cuts the archive back. Both entries fail,
        # the first one too, and the same again in the JSON report.
        Case("logs of two directories with one archive fail and leave the logs and the archive",
             config=b'd1/a.log,no,ByLines,"",4,archive=../arch/all.old\n'
                    b'd2/b.log,no,ByLines,"",1,archive=../arch/all.old\n',
             files={"d1/a.log": FAULT_LOG, "d2/b.log": b"b 1\nb 2\n", "arch/all.old": b"earlier\n"},
             stdout=announce("d1/a.log") + lines_report(10, 4, 6, 60) +
             b"Fehler beim Schreiben des Archivs ! Abbruch ...\n" +
             file_detail("d1/../arch/all.old",
                         "ist auch das Archiv eines LogFiles in einem anderen Verzeichnis") +
             announce("d2/b.log") + lines_report(2, 1, 1, 50) +
             b"Fehler beim Schreiben des Archivs ! Abbruch ...\n" +
             file_detail("d2/../arch/all.old",
                         "ist auch das Archiv eines LogFiles in einem anderen Verzeichnis") +
             summary(2, 2),
             expect_files={"d1/a.log": FAULT_LOG, "d2/b.log": b"b 1\nb 2\n",
                           "arch/all.old": b"earlier\n", f"d1/{RECORD}": None,
                           f"d2/{RECORD}": None},
             check=json_results(stoppel, [19, 19])),
        Case("logs of one directory share one archive",
             config=b'logs/*.log,no,ByLines,"",1,archive=../old/all.old\n',
             dirs=["old"], files={"logs/a.log": FAULT_LOG, "logs/b.log": b"b 1\nb 2\n"},
             stdout=announce("logs/a.log") + with_archive_line(
                 lines_report(10, 1, 9, 90), archive_line("logs/../old/all.old", 180)) +
             announce("logs/b.log") + with_archive_line(
                 lines_report(2, 1, 1, 50), archive_line("logs/../old/all.old", 4)) + summary(2),
             expect_files={"logs/a.log": crlf(LINES[9]), "logs/b.log": b"b 2\n",
                           "old/all.old": crlf(*LINES[:9]) + b"b 1\n"}),
        Case("an empty archive path is an unknown option",
             config=b'log,no,ByLines,"",4,archive=\n', files={"log": FAULT_LOG},
             expect_files={"log": FAULT_LOG, "log.old": None}),
    ]


def json_problems(stoppel: str):
    """The JSON report of a run and of a dry run of an entry with a plain
    archive: `archive` and `archived_bytes` beside the other members."""
    problems = []
    config = b'log,no,ByLines,"",4,archive=log.old\n'
    for args, appended in ((["-n", "--json", "test.cfg"], 120), (["--json", "test.cfg"], 120)):
        with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
            lay_out(tmp, [], {"log": FAULT_LOG}, config)
            proc = run_program(stoppel, args, tmp)
            entry = json.loads(proc.stdout.splitlines()[0])
            got = (entry.get("archive"), entry.get("archived_bytes"), entry.get("result"))
            if got != ("log.old", appended, 0):
                problems.append(f"{' '.join(args)}: archive, archived_bytes, result are {got}")
    return problems


if __name__ == "__main__":
    for tool in ("zcat", "gzip", "zstd", "zstdcat"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    if not have_faketime():
        skip("faketime is not installed")
    opts = parse_args()
    passed = failed = 0
    for case in content_cases() + other_cases(opts.stoppel):
        if opts.only and opts.only not in case.name:
            continue
        if report(case.name, run_case(opts.stoppel, case)):
            passed += 1
        else:
            failed += 1
    more_passed, more_failed = run_named(
        [("the JSON report names the archive and the bytes appended",
          lambda: json_problems(opts.stoppel))], opts.only)
    finish(passed + more_passed, failed + more_failed)
