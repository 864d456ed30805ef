"""Line ends and odd bytes through the three trimmers: a log that is cut
holds exactly the bytes of the lines it keeps (a line is the bytes up to and
including a line feed; CR and Ctrl-Z are ordinary bytes), so an LF log stays
LF, a CR LF log stays CR LF and a mixed log stays mixed; a log that is not
cut is left byte for byte.

Every log below begins with an old dated line, then a dated line of today
and undated lines under it. So the trimmer by date (pattern "D %d.%m.%y",
every line not dated, N 14), the trimmer by line count (N one less than
the lines) and the trimmer by byte count (N up to the first line feed) all
cut exactly the first line, and all three must leave the same bytes."""

from harness import (Case, announce, bytes_report, crlf, date_report, lines_report, main,
                     summary)

TODAY = "1994-03-15 12:00:00"
BLOCK = 1 << 20  # the size in which logs are read

LOGS = [
    ("CR LF and a final Ctrl-Z", b"D 01.03.94 a\r\nD 15.03.94 b\r\nc\r\n\x1a"),
    ("bare LF", b"D 01.03.94 a\nD 15.03.94 b\nc\n"),
    ("bare LF and a final Ctrl-Z", b"D 01.03.94 a\nD 15.03.94 b\nc\n\x1a"),
    ("mixed LF and CR LF", b"D 01.03.94 a\nD 15.03.94 b\r\nc\nd\r\n"),
    ("lone CR inside a line", b"D 01.03.94 a\r\nD 15.03.94 b\rx\r\nc\r\n"),
    ("lone CR as the last byte", b"D 01.03.94 a\r\nD 15.03.94 b\r\nc\r"),
    ("CR CR LF", b"D 01.03.94 a\r\nD 15.03.94 b\r\r\nc\r\n"),
    ("mixed ends, last line without one", b"D 01.03.94 a\r\nD 15.03.94 b\nc"),
    ("last line without line end before a final Ctrl-Z", b"D 01.03.94 a\r\nD 15.03.94 b\r\nc\x1a"),
    ("NUL bytes", b"D 01.03.94 a\x00\r\nD 15.03.94 b\x00\x00\r\n\x00c\x00\r\n"),
    ("Ctrl-Z inside lines", b"D 01.03.94 a\r\nD 15.03.94 \x1ab\r\nc\x1a\r\n"),
    ("two Ctrl-Z at the end", b"D 01.03.94 a\r\nD 15.03.94 b\r\n\x1a\x1a"),
]


def line_count(log: bytes) -> int:
    return log.count(b"\n") + (0 if log.endswith(b"\n") else 1)


def three_kinds(name: str, log: bytes) -> list:
    """The log through each trimmer, once cutting its first line and once
    cutting nothing."""
    length = len(log)
    first_lf = log.index(b"\n")
    after = log[first_lf + 1:]  # the lines kept, as they were
    lines = line_count(log)
    line_percent = 100 // lines
    keep_bytes = length - first_lf
    runs = [
        # kind, flag, N, report when the first line is cut
        ("ByLines", "no", lines - 1, lines_report(lines, lines - 1, 1, line_percent)),
        ("ByBytes", "no", keep_bytes,
         bytes_report(length, keep_bytes, first_lf, first_lf * 100 // length)),
        ("ByDate", "no", 14, date_report("1.3.94", "2.3.94", "15.3.94", 1, lines, line_percent)),
    ]
    uncut = {
        "ByLines": (1000, lines_report(lines, lines, 0, 0)),
        "ByBytes": (length, bytes_report(length, length, 0, 0)),
        "ByDate": (30, date_report("1.3.94", "14.2.94", "15.3.94", 0, lines, 0)),
    }
    cases = []
    for kind, flag, n, report in runs:
        cases.append(
            Case(f"{name}: {kind} cuts the first line", faketime=TODAY,
                 config=crlf(f'a.log,{flag},{kind},"D %d.%m.%y",{n}'), files={"a.log": log},
                 stdout=announce("a.log") + report + summary(1), expect_files={"a.log": after}))
        n_uncut, report_uncut = uncut[kind]
        cases.append(
            Case(f"{name}: {kind} cuts nothing", faketime=TODAY,
                 config=crlf(f'a.log,{flag},{kind},"D %d.%m.%y",{n_uncut}'), files={"a.log": log},
                 stdout=announce("a.log") + report_uncut + summary(1),
                 expect_files={"a.log": log}))
    return cases


CASES = []
for entry in LOGS:
    CASES += three_kinds(*entry)

# A CR LF pair whose CR ends one block of reading and whose LF begins the
# next: counted from the start of the file, and from the start of the copy.
for where, text_length in [("from the start of the file", BLOCK - 1 - 14),
                           ("from the start of the copy", BLOCK - 1)]:
    second = b"D 15.03.94 b" + b"=" * (text_length - 12)
    log = b"D 01.03.94 a\r\n" + second + b"\r\nc\r\n"
    CASES += three_kinds(f"CR LF across a block boundary {where}", log)

# Trimmer by bytes: a final Ctrl-Z is the last byte of a last line, and the
# CR of a CR LF pair belongs to the line it ends.
CASES += [
    Case(f"{name}, ByBytes {n}", config=crlf(f'a.log,no,ByBytes,"",{n}'),
         files={"a.log": log}, stdout=announce("a.log") + bytes_report(*stats) + summary(1),
         expect_files={"a.log": after})
    for name, n, log, stats, after in [
        ("final Ctrl-Z as a last line", 1, b"ab\r\ncd\r\n\x1a", (9, 2, 7, 77), b"\x1a"),
        ("final Ctrl-Z, cut on the line feed before it", 2, b"ab\r\ncd\r\n\x1a", (9, 2, 7, 77),
         b"\x1a"),
        ("final Ctrl-Z, cut on a CR", 3, b"ab\r\ncd\r\n\x1a", (9, 6, 3, 33), b"cd\r\n\x1a"),
        ("Ctrl-Z ending a last line without line end", 0, b"ab\r\ncd\x1a", (7, 4, 3, 42),
         b"cd\x1a"),
        ("mixed log, cut on the CR of its last line", 2, b"ab\ncd\r\n", (7, 5, 2, 28),
         b"cd\r\n"),
    ]
]

# Trimmer by date: a line whose bytes before its line feed are none or one
# CR is blank; blank lines are thinned and a kept one stays as it was.
CASES += [
    Case(f"{name} follow the blank-line rule", faketime=TODAY,
         config=crlf('a.log,no,ByDate,"D %d.%m.%y",14'), files={"a.log": log},
         stdout=announce("a.log") + date_report("1.3.94", "2.3.94", "15.3.94", *stats) +
         summary(1),
         expect_files={"a.log": after})
    for name, log, stats, after in [
        ("bare LF blank lines", b"D 01.03.94 a\n\nD 15.03.94 b\n\n\nc\n", (3, 6, 50),
         b"D 15.03.94 b\n\nc\n"),
        ("CR-only blank lines", b"D 01.03.94 a\r\n\r\nD 15.03.94 b\r\n\r\n\r\nc\r\n", (3, 6, 50),
         b"D 15.03.94 b\r\n\r\nc\r\n"),
        ("mixed blank lines", b"D 01.03.94 a\n\r\nD 15.03.94 b\n\r\n\nc\n\r\r\n", (3, 7, 42),
         b"D 15.03.94 b\n\r\nc\n\r\r\n"),
    ]
]

# Trimmer by date: undated lines that begin with a NUL byte are lines like
# any other, kept and cut with their block.
CASES.append(
    Case("lines that begin with a NUL byte follow their block", faketime=TODAY,
         config=crlf('a.log,no,ByDate,"D %d.%m.%y",14'),
         files={"a.log": crlf("D 01.03.94 a", b"\x00old", "D 15.03.94 b", b"\x00new\x00")},
         stdout=announce("a.log") + date_report("1.3.94", "2.3.94", "15.3.94", 2, 4, 50) +
         summary(1),
         expect_files={"a.log": crlf("D 15.03.94 b", b"\x00new\x00")}))

if __name__ == "__main__":
    main(CASES, needs_faketime=True)
