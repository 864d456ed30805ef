"""The manual page: plain ASCII, renders without warnings in a C and a
UTF-8 locale, has the usual sections, and names every statistics label,
message and summary text that the program really prints."""

import os
import re
import subprocess
import tempfile

from support import Checks, harness, need, parse_args, run

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "CONFIGURATION", "DATE PATTERNS", "OUTPUT",
            "EXIT STATUS", "FILES", "CAVEATS", "EXAMPLES"]

# Entries that make the program print each of its statistics lines and the
# messages of an entry that is rejected or fails. The first two entries
# come first because their faults (a blank log path, no number) show only
# while no earlier entry supplies what they lack.
CONFIG = b"""\
  ,no,ByLines,"",5
first.log,no,ByLines,""
dated.log,yes,ByDate,"%d.%m.%Y",1
lines.log,no,ByLines,"",1
bytes.log,no,ByBytes,"",1
empty.log,no,ByDate,"Datum: %d.%m.%Y",1
missing.log,no,ByLines,"",1
lines.log,no,ByWeeks,"",1
lines.log,no,ByLines,"",-1
lines.log,no,ByLines,1
$cuttemp.$$$,no,ByLines,"",1
dir/x.log,no,ByLines,"",1
"""
FILES = {
    "dated.log": b"01.01.2000 old\n02.01.2000 old\n",
    "lines.log": b"a\nb\nc\n",
    "bytes.log": b"abc\ndef\n",
    "empty.log": b"",
    "dir/x.log": b"x\ny\n",
}


def render(path: str, locale: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, LC_ALL=locale, LANG=locale, MANWIDTH="200", MAN_KEEP_FORMATTING="")
    env.pop("MAN_KEEP_FORMATTING")
    return run(["man", "--warnings", "-l", path], env=env)


def plain(text: str) -> str:
    """Rendered text without overstrikes, each run of white space one blank."""
    text = re.sub(".\b", "", text)
    return re.sub(r"\s+", " ", text)


def program_texts(stoppel: str):
    """The exit status and the texts the program prints on CONFIG, each
    once, with numbers and paths taken out."""
    with tempfile.TemporaryDirectory(prefix="stoppel-man-") as tmp:
        for rel, content in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
            with open(os.path.join(tmp, rel), "wb") as f:
                f.write(content)
        os.mkdir(os.path.join(tmp, "dir", harness.WORK_FILE))  # in the way
        with open(os.path.join(tmp, "test.cfg"), "wb") as f:
            f.write(CONFIG)
        proc = harness.run_program(stoppel, ["test.cfg"], tmp)
    texts = []
    for line in proc.stdout[len(harness.BANNER):].decode("utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("Bearbeite "):
            continue
        if " : " in line:
            texts.append(line.split(" : ")[0].strip())  # a statistics label
        else:
            texts.append(re.sub(r"^(davon )?\d+ ", "", line))  # a message or summary
    return proc.returncode, list(dict.fromkeys(texts))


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
    for t in texts:
        checks.check(plain(t) in shown, f"the page shows the program's text {t!r}")
    checks.finish()


if __name__ == "__main__":
    main()
