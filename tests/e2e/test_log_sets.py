"""One entry for many logs, many files for one configuration, and logs that
may be missing: wildcards in the log path, a directory of configuration
files, and the entry option missingok. Each case compares the whole output,
the status and the files afterwards as bytes.

Bad input: a pattern that matches tens of thousands of logs is carried out
one log at a time, and the memory of that run exceeds the memory of a run
over a tenth of them by little more than the list of names; a pattern
longer than the system allows fails its entry with a detail line."""

import os
import resource
import subprocess
import sys
import tempfile

from harness import (BANNER, MSG_BAD_DIRECTIVE, MSG_UNKNOWN_KIND, MSG_UNKNOWN_OPTION,
                     NOTHING_TO_DO, Case, announce, bytes_report, config_not_opened, detail,
                     diff_bytes, finish, lf, lines_report, log_not_opened, parse_args,
                     program_env, run_case, run_named, summary, utf8)

MISSING_PASSED_OVER = utf8("LogFile nicht vorhanden, übergangen (missingok).\n")
NO_MATCH_PASSED_OVER = utf8("Keine Datei passt zum Muster, übergangen (missingok).\n")
MSG_NO_NUMBER = b"Fehlende Anzahl im CFG-File ! Abbruch...\n"

THREE = lf("one", "two", "three")
LAST = lf("three")
KEPT_ONE = lines_report(3, 1, 2, 66)  # ByLines 1 on THREE


def no_match(pattern: str) -> bytes:
    return log_not_opened(pattern, "keine Datei passt zum Muster")


def unknown_option(line: int, option: str, where: str = "") -> bytes:
    return MSG_UNKNOWN_OPTION + detail(f'{where}Zeile {line}, Feld 5 (Anzahl): unbekannte Option '
                                       f'"{option}" nach dem Komma hinter der Zahl')


def link(path: str, target: str):
    def setup(tmp):
        os.symlink(target, os.path.join(tmp, path))
    return setup


def own_files(tmp):
    # What the program leaves beside a log that a run could not finish:
    # nothing of it is a log.
    for name in ("$cuttemp.rec.kept", "$cuttemp.rec.kept.1", "$cuttemp.$$$.kept"):
        with open(os.path.join(tmp, "logs", name), "wb") as f:
            f.write(THREE)


WILDCARDS = [
    Case("several matches, in byte order of their paths",
         config=lf('logs/*.log,no,ByLines,"",1'),
         files={"logs/b.log": THREE, "logs/a.log": THREE, "logs/C.log": THREE,
                "logs/a.log.1": THREE, "logs/\xe4.log": THREE},
         stdout=announce("logs/C.log") + KEPT_ONE + announce("logs/a.log") + KEPT_ONE +
         announce("logs/b.log") + KEPT_ONE + announce(utf8("logs/\xe4.log")) + KEPT_ONE +
         summary(4),
         expect_files={"logs/a.log": LAST, "logs/b.log": LAST, "logs/C.log": LAST,
                       "logs/a.log.1": THREE, "logs/\xe4.log": LAST}),
    Case("wildcards in a directory's name and in the log's",
         config=lf('srv/*/log/acc?ss.[lx]og,no,ByLines,"",1'),
         files={"srv/one/log/access.log": THREE, "srv/two/log/accxss.xog": THREE,
                "srv/two/log/access.log.1": THREE, "srv/two/error.log": THREE},
         stdout=announce("srv/one/log/access.log") + KEPT_ONE +
         announce("srv/two/log/accxss.xog") + KEPT_ONE + summary(2),
         expect_files={"srv/one/log/access.log": LAST, "srv/two/log/accxss.xog": LAST,
                       "srv/two/log/access.log.1": THREE, "srv/two/error.log": THREE}),
    Case("a name with a star that exists as written is that log alone",
         config=lf('logs/app*.log,no,ByLines,"",1'),
         files={"logs/app*.log": THREE, "logs/app1.log": THREE},
         stdout=announce("logs/app*.log") + KEPT_ONE + summary(1),
         expect_files={"logs/app*.log": LAST, "logs/app1.log": THREE}),
    Case("no match fails the entry as a missing log does",
         config=lf('logs/*.gz,no,ByLines,"",1', 'logs/a.log,no,ByLines,"",1'),
         files={"logs/a.log": THREE},
         stdout=announce("logs/*.gz") + no_match("logs/*.gz") + announce("logs/a.log") +
         KEPT_ONE + summary(2, 1),
         expect_files={"logs/a.log": LAST}),
    Case("no match with missingok is passed over, the run is clean",
         config=lf('logs/*.gz,no,ByLines,"",1,missingok', 'none/*/*.log,no,ByLines,"",1,missingok'),
         dirs=["logs"],
         stdout=announce("logs/*.gz") + NO_MATCH_PASSED_OVER + announce("none/*/*.log") +
         NO_MATCH_PASSED_OVER + summary(2)),
    Case("a directory and links among the matches: plain files only, links as for one log",
         config=lf('logs/*.log,no,ByLines,"",1'),
         files={"logs/a.log": THREE, "other/x.log": THREE, "logs/dir.log/inside": THREE},
         setup=lambda tmp: (link("logs/link.log", "../other/x.log")(tmp),
                            link("logs/dangling.log", "gone.log")(tmp),
                            link("logs/to-dir.log", "dir.log")(tmp)),
         stdout=announce("logs/a.log") + KEPT_ONE + announce("logs/link.log") + KEPT_ONE +
         summary(2),
         expect_files={"logs/a.log": LAST, "other/x.log": LAST, "logs/dir.log/inside": THREE}),
    Case("only directories match: as no match",
         config=lf('logs/*,no,ByLines,"",1'), dirs=["logs/d1", "logs/d2"],
         stdout=announce("logs/*") + no_match("logs/*") + summary(1, 1)),
    Case("the program's own files beside the logs are no matches",
         config=lf('logs/*,no,ByLines,"",1'), files={"logs/a.log": THREE}, setup=own_files,
         stdout=announce("logs/a.log") + KEPT_ONE + summary(1),
         expect_files={"logs/a.log": LAST, "logs/$cuttemp.rec.kept": THREE,
                       "logs/$cuttemp.rec.kept.1": THREE, "logs/$cuttemp.$$$.kept": THREE}),
    Case("a dry run over the matches changes nothing",
         config=lf('logs/*.log,no,ByLines,"",1'), args=["-n", "test.cfg"],
         files={"logs/a.log": THREE, "logs/b.log": THREE},
         stdout=announce("logs/a.log") + KEPT_ONE + announce("logs/b.log") + KEPT_ONE +
         summary(2) + b"Probelauf: nichts wurde geaendert.\n",
         expect_files={"logs/a.log": THREE, "logs/b.log": THREE}),
    Case("a pattern longer than the system allows fails its entry",
         config=lf("logs/" + "x" * 5000 + '*.log,no,ByLines,"",1', 'logs/a.log,no,ByLines,"",1'),
         files={"logs/a.log": THREE},
         stdout=announce("logs/" + "x" * 5000 + "*.log") +
         log_not_opened("logs/" + "x" * 5000 + "*.log", "Pfad oder Name zu lang") +
         announce("logs/a.log") + KEPT_ONE + summary(2, 1),
         expect_files={"logs/a.log": LAST}),
]

OPTIONS = [
    Case("missingok on a missing log: passed over in one line, not faulty",
         config=lf('logs/gone.log,no,ByLines,"",1,missingok', 'logs/a.log,no,ByLines,"",1'),
         files={"logs/a.log": THREE},
         stdout=announce("logs/gone.log") + MISSING_PASSED_OVER + announce("logs/a.log") +
         KEPT_ONE + summary(2),
         expect_files={"logs/a.log": LAST, "logs/gone.log": None}),
    Case("missingok in any case with blanks around it, on a log that is there",
         config=lf('logs/a.log,no,ByBytes,"",1K, MissingOK \t,'),
         files={"logs/a.log": THREE},
         stdout=announce("logs/a.log") + bytes_report(14, 14, 0, 0) + summary(1),
         expect_files={"logs/a.log": THREE}),
    Case("without missingok a missing log fails as before",
         config=lf('logs/gone.log,no,ByLines,"",1'),
         stdout=announce("logs/gone.log") + log_not_opened("logs/gone.log") + summary(1, 1)),
    Case("an unknown option makes the entry faulty and nothing is done for it",
         config=lf('logs/a.log,no,ByLines,"",1,missingok, compress',
                   'logs/b.log,no,ByLines,"",1,missingok keep one line',
                   'logs/c.log,no,ByLines,"",1,missingok'),
         files={"logs/a.log": THREE, "logs/b.log": THREE, "logs/c.log": THREE},
         stdout=unknown_option(1, "compress") + unknown_option(2, "missingok keep one line") +
         announce("logs/c.log") + KEPT_ONE + summary(1, 2),
         expect_files={"logs/a.log": THREE, "logs/b.log": THREE, "logs/c.log": LAST}),
    Case("a remark after the number may hold a comma, as before",
         config=lf('logs/a.log,no,ByLines,"",1 line, not more'), files={"logs/a.log": THREE},
         stdout=announce("logs/a.log") + KEPT_ONE + summary(1),
         expect_files={"logs/a.log": LAST}),
]

SNIPPETS = {
    "conf.d/10-app": lf("the application", 'app/a.log,no,ByLines,"",1'),
    # The number of 10-app does not carry over; a faulty line names its file.
    "conf.d/20-web": lf('web/y.log,no,ByLines,""', 'web/w.log,no,ByLines,"",2',
                        'web/x.log,no,ByLine,"",1'),
    # Left out by their names.
    "conf.d/.10-app.swp": lf('app/a.log,no,ByLines,"",0'),
    "conf.d/20-web.dpkg-old": lf('web/w.log,no,ByLines,"",0'),
    "conf.d/10-app~": lf('app/a.log,no,ByLines,"",0'),
    # Not a plain file.
    "conf.d/sub/30-more": lf('app/a.log,no,ByLines,"",0'),
}
LOGS = {"app/a.log": THREE, "web/w.log": THREE, "web/x.log": THREE, "web/y.log": THREE}
SNIPPETS_READ = (announce("app/a.log") + KEPT_ONE +
                 MSG_NO_NUMBER + detail("conf.d/20-web, Zeile 1, Feld 5 (Anzahl): keine Zahl "
                                        "direkt nach dem Komma hinter dem letzten "
                                        "Anführungszeichen") +
                 announce("web/w.log") + lines_report(3, 2, 1, 33) +
                 MSG_UNKNOWN_KIND + detail('conf.d/20-web, Zeile 3, Feld 3 (Art der '
                                           'Bearbeitung): "ByLine"'))
SNIPPETS_AFTER = {"app/a.log": LAST, "web/w.log": lf("two", "three"), "web/x.log": THREE,
                  "web/y.log": THREE}

DIRECTORIES = [
    Case("a directory of snippets is one configuration, read in byte order of the names",
         config=b"", files={**SNIPPETS, **LOGS}, args=["conf.d"],
         stdout=SNIPPETS_READ + summary(2, 2), expect_files=SNIPPETS_AFTER),
    Case("a snippet that cannot be read is a faulty entry, the others are read",
         config=b"", files={**SNIPPETS, **LOGS}, args=["conf.d/"],
         setup=link("conf.d/15-gone", "nowhere"),
         stdout=SNIPPETS_READ[:len(announce("app/a.log") + KEPT_ONE)] +
         config_not_opened("conf.d/15-gone") +
         SNIPPETS_READ[len(announce("app/a.log") + KEPT_ONE):] + summary(2, 3),
         expect_files=SNIPPETS_AFTER),
    Case("a snippet's options, and a snippet reached through a link",
         config=b"", files={"conf.d/a": lf('app/gone.log,no,ByLines,"",1,missingok'),
                            "conf.d/b": lf('app/a.log,no,ByLines,"",1,nocreate'),
                            "elsewhere/c": lf('app/a.log,no,ByLines,"",1'),
                            "app/a.log": THREE},
         setup=link("conf.d/c", "../elsewhere/c"), args=["conf.d"],
         stdout=announce("app/gone.log") + MISSING_PASSED_OVER +
         unknown_option(1, "nocreate", "conf.d/b, ") + announce("app/a.log") + KEPT_ONE +
         summary(2, 1),
         expect_files={"app/a.log": LAST}),
    Case("a bad pattern in a later snippet ends the run before any entry is carried out",
         config=b"", files={"conf.d/1": lf('a.log,no,ByLines,"",1', 'a.log,no,ByWeeks,"",1'),
                            "conf.d/2": lf('a.log,no,ByDate,"%q",1'), "a.log": THREE},
         args=["conf.d"], status=4,
         stdout=MSG_UNKNOWN_KIND +
         detail('conf.d/1, Zeile 2, Feld 3 (Art der Bearbeitung): "ByWeeks"') + MSG_BAD_DIRECTIVE +
         detail("conf.d/2, Zeile 1, Datumsformat \"%q\", Zeichen nach '%': 'q'"),
         expect_files={"a.log": THREE}),
    Case("an empty directory is a run with nothing to do",
         config=b"", dirs=["conf.d"], args=["conf.d"], stdout=NOTHING_TO_DO),
    Case("a directory of left-behind names only is a run with nothing to do",
         config=b"", files={"conf.d/.x": lf('a.log,no,ByLines,"",1'),
                            "conf.d/x.rpmsave": lf('a.log,no,ByLines,"",1'),
                            "a.log": THREE},
         args=["conf.d"], stdout=NOTHING_TO_DO, expect_files={"a.log": THREE}),
]

# ---- Tens of thousands of matches ----

MANY_DIRS, PER_DIR = 100, 200  # 20,000 logs, 200 to a directory
ONE_LINE = lf("x")

# Runs the program with its standard output into a file and prints the
# peak resident memory of the program alone (KiB) and its status.
MEASURE = ("import resource, subprocess, sys\n"
           "with open(sys.argv[1], 'wb') as out:\n"
           "    p = subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT)\n"
           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, p.returncode)\n")


def sanitized(stoppel: str) -> bool:
    with open(stoppel, "rb") as f:
        return b"__asan_init" in f.read()


def run_many(stoppel: str, tmp: str, dirs: int):
    """Lays out `dirs` directories of PER_DIR one-line logs under `tmp` and
    runs one entry over all of them; gives the problems, the peak memory in
    KiB and the number of logs."""
    paths = []
    for d in range(dirs):
        os.makedirs(os.path.join(tmp, "many", f"d{d:03}"))
        for n in range(PER_DIR):
            path = f"many/d{d:03}/f{n:05}.log"
            with open(os.path.join(tmp, path), "wb") as f:
                f.write(ONE_LINE)
            paths.append(path)
    with open(os.path.join(tmp, "test.cfg"), "wb") as f:
        f.write(lf('many/*/*.log,no,ByLines,"",5'))
    env = program_env()
    out = os.path.join(tmp, "report")
    proc = subprocess.run([sys.executable, "-c", MEASURE, out, os.path.abspath(stoppel),
                           "test.cfg"], cwd=tmp, env=env, stdout=subprocess.PIPE, check=True,
                          timeout=1800)
    peak, status = (int(v) for v in proc.stdout.split())
    problems = [] if status == 0 else [f"exit status {status}"]
    with open(out, "rb") as f:
        report_bytes = f.read()
    expected = BANNER + b"".join(announce(p) + lines_report(1, 1, 0, 0)
                                 for p in sorted(paths)) + summary(len(paths))
    if report_bytes != expected:
        problems.append(diff_bytes("standard output", expected, report_bytes))
    return problems, peak, len(paths)


def many_matches(stoppel: str):
    """20,000 matches against 2,000: each is carried out in turn, and the
    larger run needs little more memory than the names take (a few tens of
    bytes each; a block buffer kept per log would be 16 KiB to 1 MiB)."""
    problems = []
    peaks = {}
    for dirs in (MANY_DIRS // 10, MANY_DIRS):
        with tempfile.TemporaryDirectory(prefix="stoppel-many-") as tmp:
            found, peaks[dirs], count = run_many(stoppel, tmp, dirs)
            problems += [f"{count} logs: {p}" for p in found]
    if sanitized(stoppel):
        # The sanitizer's allocator (red zones around each block, freed
        # blocks held back, shadow memory) is no memory of the program:
        # the memory is compared in the plain build only.
        return problems
    grown = peaks[MANY_DIRS] - peaks[MANY_DIRS // 10]
    limit = 200 * (MANY_DIRS - MANY_DIRS // 10) * PER_DIR // 1024  # 200 bytes a log, in KiB
    print(f"     peak memory {peaks[MANY_DIRS // 10]} KiB for {MANY_DIRS // 10 * PER_DIR} logs, "
          f"{peaks[MANY_DIRS]} KiB for {MANY_DIRS * PER_DIR}")
    if grown > limit:
        problems.append(f"the run over {MANY_DIRS * PER_DIR} logs took {grown} KiB more than "
                        f"the run over a tenth of them (at most {limit} KiB allowed)")
    return problems


def main():
    opts = parse_args()
    cases = WILDCARDS + OPTIONS + DIRECTORIES
    names = [case.name for case in cases]
    assert len(set(names)) == len(names), "case names used twice"
    tests = [(case.name, lambda c=case: run_case(opts.stoppel, c)) for case in cases]
    tests.append(("tens of thousands of matches, one log at a time in constant memory",
                  lambda: many_matches(opts.stoppel)))
    passed, failed = run_named(tests, opts.only)
    finish(passed, failed)


if __name__ == "__main__":
    main()
