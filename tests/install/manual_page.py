"""The manual page: plain ASCII, renders without warnings in a C and a
UTF-8 locale, has the usual sections, names the build's version, and names
every statistics label, message and summary text that the program really
prints, the options and the lines of a dry run and of an unknown option
among them."""

import os
import re
import subprocess
import tempfile

from support import Checks, harness, need, parse_args, run
from command_texts import VERSION, VERSION_NUMBER  # noqa: E402  (found through support)

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CONFIGURATION", "DATE PATTERNS", "OUTPUT",
            "EXIT STATUS", "FILES", "REPAIRING BY HAND", "CAVEATS", "EXAMPLES"]

# Entries that make the program print each of its statistics lines and the
# messages of an entry that is rejected, fails (its archive refused among
# them) or is passed over. The first two entries
# come first because their faults (a blank log path, no number) show only
# while no earlier entry supplies what they lack.
CONFIG = b"""\
  ,no,ByLines,"",5
first.log,no,ByLines,""
dated.log,yes,ByDate,"%d.%m.%Y",1
lines.log,no,ByLines,"",1
bytes.log,no,ByBytes,"",1
empty.log,no,ByDate,"Datum: %d.%m.%Y",1
unanchored.log,no,ByDate,"%*[%d/%Mx/%Yxx",1
missing.log,no,ByLines,"",1
lines.log,no,ByWeeks,"",1
lines.log,no,ByLines,"",-1
lines.log,no,ByLines,1
$cuttemp.$$$,no,ByLines,"",1
dir/x.log,no,ByLines,"",1
m/marked.log,no,ByLines,"",1
missing.log,no,ByLines,"",1,missingok
*.none,no,ByLines,"",1
*.none,no,ByLines,"",1,missingok
lines.log,no,ByLines,"",1,bogus
archived.log,no,ByLines,"",1,archive=archived.old
refused.log,no,ByLines,"",1,archive=lines.log
sa/shared.log,no,ByLines,"",1,archive=../shared.old
sb/shared.log,no,ByLines,"",1,archive=../shared.old
"""
FILES = {
    "dated.log": b"01.01.2000 old\n02.01.2000 old\n",
    "lines.log": b"a\nb\nc\n",
    "bytes.log": b"abc\ndef\n",
    "empty.log": b"",
    "unanchored.log": b"no date after a bracket\n",
    "dir/x.log": b"x\ny\n",
    "archived.log": b"a\nb\n",
    "refused.log": b"a\nb\n",
    "sa/shared.log": b"a\nb\n",  # one archive for logs of two directories: refused
    "sb/shared.log": b"a\nb\n",
    # The mark of a trim whose record (kept, cut short) cannot be applied.
    "m/marked.log": b"x\n#stoppel-cut " + b"0" * 32 + (b" " + b"0" * 16) * 3 + b"\n",
    "m/$cuttemp.rec.kept": b"left\r\n",
}


def render(path: str, locale: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, LC_ALL=locale, LANG=locale, MANWIDTH="200", MAN_KEEP_FORMATTING="")
    env.pop("MAN_KEEP_FORMATTING")
    return run(["man", "--warnings", "-l", path], env=env)


def plain(text: str) -> str:
    """Rendered text without overstrikes, each run of white space one blank."""
    text = re.sub(".\b", "", text)
    return re.sub(r"\s+", " ", text)


# The parts of the lines with a path or an option in them that the page
# shows, the path or option left out.
WITH_NAME = [re.compile(p) for p in (r"^(Probelauf: .*) \S+ (vorhanden, bleibt unberuehrt\.)$",
                                     r"^(Unbekannte Option) \S+ (! Abbruch\.\.\.)$",
                                     r"^(Abgebrochenes Kürzen von) \S+ (nicht fortgesetzt) \(.*\), "
                                     r"(die Aufzeichnung bleibt in) \S+$")]

# The fixed parts of the detail lines: numbers, paths, lines of a log and
# dates left out. The last form is that of a file: its path, then the cause.
DETAILS = [re.compile(p) for p in (
    r"^\(Zeile \d+, (Feld \d \([^)]*\)): (leer|keine .*)\)$",
    r"^\(Zeile \d+, (Feld \d \([^)]*\)): (?:\"\S*\"|-\d+)\)$",
    r"^\(Zeile \d+, (Feld \d \([^)]*\)): (unbekannte Option) \"\S*\" "
    r"(nach dem Komma hinter der Zahl)\)$",
    r"^\(Zeile \d+, (Datumsformat) \".*\", (Zeichen nach '%'): .*\)$",
    r"^\(Zeile \d+ (des LogFiles, Datum nicht lesbar): .*\)$",
    r"^\((alle Zeilen wären gelöscht, doch das LogFile wurde am) \S+ (geändert: .*)\)$",
    r"^\(\S+: (trägt die Markierung eines abgebrochenen Kürzens; Aufzeichnung) \S+ \(.*\); "
    r"(von Hand fertigstellen oder zurücknehmen, siehe man stoppel, REPAIRING BY HAND)\)$",
    r"^\((keine Zeile des LogFiles hat ab dem ersten) \".*\" (ein Datum nach dem Datumsformat)\)$",
    r"^\((keine Zeile des LogFiles (?:hat ein Datum|beginnt mit einem Datum nach dem Datumsformat"
    r"|beginnt mit))(?: \".*\")?\)$",
    r"^\(.*: ([^:]*)\)$",
)]


def program_texts(stoppel: str, options=()):
    """The exit status and the texts the program prints on CONFIG, each
    once, with numbers and paths taken out; with `options` before the
    configuration path. A leftover work file and a record of an unfinished trim
    lie beside the logs."""
    with tempfile.TemporaryDirectory(prefix="stoppel-man-") as tmp:
        for rel, content in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
            with open(os.path.join(tmp, rel), "wb") as f:
                f.write(content)
        os.mkdir(os.path.join(tmp, "dir", harness.WORK_FILE))  # in the way
        for leftover in (harness.WORK_FILE, harness.RECORD):
            with open(os.path.join(tmp, leftover), "wb") as f:
                f.write(b"left\r\n")
        with open(os.path.join(tmp, "test.cfg"), "wb") as f:
            f.write(CONFIG)
        proc = harness.run_program(stoppel, [*options, "test.cfg"], tmp)
    return proc.returncode, texts_of(proc.stdout[len(harness.BANNER):])


def texts_of(output: bytes):
    """The texts of the program's output, each once, with numbers, paths
    and options taken out."""
    texts = []
    for line in output.decode("utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("Bearbeite "):
            continue
        named = next((m for m in (p.match(line) for p in WITH_NAME) if m), None)
        detail = next((m for m in (p.match(line) for p in DETAILS) if m), None)
        if detail:
            texts.extend(detail.groups())
        elif named:
            texts.extend(named.groups())
        elif " : " in line:
            texts.append(line.split(" : ")[0].strip())  # a statistics label
        else:
            texts.append(re.sub(r"^(davon )?\d+ ", "", line))  # a message or summary
    return list(dict.fromkeys(texts))


def main():
    opts = parse_args()
    need("man")
    checks = Checks()
    page = os.path.join(opts.source, "man", "stoppel.1")
    with open(page, "rb") as f:
        raw = f.read()
    checks.check(all(b < 0x80 for b in raw), "the page source is plain ASCII",
                 "bytes above 0x7F at offsets " +
                 str([i for i, b in enumerate(raw) if b >= 0x80][:10]))

    rendered = {}
    for locale in ("C", "C.UTF-8"):
        proc = render(page, locale)
        checks.check(proc.returncode == 0 and not proc.stderr,
                     f"man --warnings renders it cleanly under LC_ALL={locale}",
                     f"status {proc.returncode}, stderr:\n{proc.stderr.decode(errors='replace')}")
        rendered[locale] = proc.stdout.decode("utf-8", errors="replace")

    text = rendered["C.UTF-8"]
    headings = [l for l in re.sub(".\b", "", text).splitlines() if l and not l[0].isspace()]
    for section in SECTIONS:
        checks.check(section in headings, f"section {section}")
    checks.check("\u00c4ltester Tag" in text and "gel\u00f6scht" in text,
                 "umlauts render as such in a UTF-8 locale")
    checks.check("Aeltester Tag" in rendered["C"], "umlauts render as Ae, oe, ue in the C locale")

    shown = plain(text)
    status, texts = program_texts(opts.stoppel)
    checks.check(status == 0 and "LogFiles bearbeitet........" in texts,
                 "the sample run went through to its summary", f"status {status}, texts {texts}")
    status, dry_texts = program_texts(opts.stoppel, ["-n"])
    checks.check(status == 0 and "Probelauf: altes Temp-File" in dry_texts and
                 "Probelauf: nichts wurde geaendert." in dry_texts,
                 "the sample dry run went through to its closing line",
                 f"status {status}, texts {dry_texts}")
    unknown = harness.run_program(opts.stoppel, ["-x"], ".")
    for t in dict.fromkeys(texts + dry_texts + texts_of(unknown.stdout[len(harness.BANNER):])):
        checks.check(plain(t) in shown, f"the page shows the program's text {t!r}")
    for option in ("-n, --dry-run", "--strict", "-q, --quiet", "--json", "-h, --help", "--version"):
        checks.check(option in shown, f"the page describes {option}")
    version = VERSION_NUMBER.decode()
    header = re.search(r'^\.TH STOPPEL 1 "[^"]*" "([^"]*)"', raw.decode("ascii", "replace"), re.M)
    checks.check(header is not None and header.group(1) == "stoppel " + version,
                 f"the page's header names the version, stoppel {version}",
                 header.group(0) if header else "no .TH line")
    for line in (VERSION, harness.BANNER):
        shown_line = plain(line.decode()).strip()
        checks.check(shown_line in shown, f"the page shows the program's line {shown_line!r}")
    checks.finish()


if __name__ == "__main__":
    main()
