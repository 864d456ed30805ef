"""Line ends and odd bytes through the three trimmers: a log that is cut is
written back with CR LF line ends and without a final Ctrl-Z, every other
byte as it was; a log that is not cut is left byte for byte.

Every log below has three lines: an old dated line, a dated line of today
and an undated line under it. So the trimmer by date (pattern "D %d.%m.%y",
every line not dated, N 14), the trimmer by line count (N 2) and the
trimmer by byte count (N up to the first line feed) all cut exactly the
first line, and all three must leave the same bytes."""

from harness import (Case, announce, bytes_report, crlf, date_report, lines_report, main,
                     summary)

TODAY = "1994-03-15 12:00:00"
BLOCK = 1 << 20  # the size in which logs are read

# name, log, its length, offset of its first line feed, percent of bytes cut
# when the first line goes, the log after the first line was cut
LOGS = [
    ("CR LF and a final Ctrl-Z", b"D 01.03.94 a\r\nD 15.03.94 b\r\nc\r\n\x1a", 32, 13, 40,
     b"D 15.03.94 b\r\nc\r\n"),
    ("bare LF", b"D 01.03.94 a\nD 15.03.94 b\nc\n", 28, 12, 42, b"D 15.03.94 b\r\nc\r\n"),
    ("bare LF and a final Ctrl-Z", b"D 01.03.94 a\nD 15.03.94 b\nc\n\x1a", 29, 12, 41,
     b"D 15.03.94 b\r\nc\r\n"),
    ("lone CR inside a line", b"D 01.03.94 a\r\nD 15.03.94 b\rx\r\nc\r\n", 33, 13, 39,
     b"D 15.03.94 b\rx\r\nc\r\n"),
    ("lone CR as the last byte", b"D 01.03.94 a\r\nD 15.03.94 b\r\nc\r", 30, 13, 43,
     b"D 15.03.94 b\r\nc\r"),
    ("CR CR LF", b"D 01.03.94 a\r\nD 15.03.94 b\r\r\nc\r\n", 32, 13, 40,
     b"D 15.03.94 b\r\r\nc\r\n"),
    ("mixed ends, last line without one", b"D 01.03.94 a\r\nD 15.03.94 b\nc", 28, 13, 46,
     b"D 15.03.94 b\r\nc"),
    ("last line without line end before a final Ctrl-Z", b"D 01.03.94 a\r\nD 15.03.94 b\r\nc\x1a",
     30, 13, 43, b"D 15.03.94 b\r\nc"),
    ("NUL bytes", b"D 01.03.94 a\x00\r\nD 15.03.94 b\x00\x00\r\n\x00c\x00\r\n", 36, 14, 38,
     b"D 15.03.94 b\x00\x00\r\n\x00c\x00\r\n"),
    ("Ctrl-Z inside lines", b"D 01.03.94 a\r\nD 15.03.94 \x1ab\r\nc\x1a\r\n", 33, 13, 39,
     b"D 15.03.94 \x1ab\r\nc\x1a\r\n"),
    ("Ctrl-Z before the final Ctrl-Z is a line", b"D 01.03.94 a\r\nD 15.03.94 b\r\n\x1a\x1a",
     30, 13, 43, b"D 15.03.94 b\r\n\x1a"),
]


def three_kinds(name: str, log: bytes, length: int, first_lf: int, percent: int,
                after: bytes) -> list:
    """The log through each trimmer, once cutting its first line and once
    cutting nothing."""
    keep_bytes = length - first_lf
    runs = [
        # kind, flag, N, report when the first line is cut
        ("ByLines", "no", 2, lines_report(3, 2, 1, 33)),
        ("ByBytes", "no", keep_bytes, bytes_report(length, keep_bytes, first_lf, percent)),
        ("ByDate", "no", 14, date_report("1.3.94", "2.3.94", "15.3.94", 1, 3, 33)),
    ]
    uncut = {
        "ByLines": (1000, lines_report(3, 3, 0, 0)),
        "ByBytes": (length, bytes_report(length, length, 0, 0)),
        "ByDate": (30, date_report("1.3.94", "14.2.94", "15.3.94", 0, 3, 0)),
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
    length = len(log)
    CASES += three_kinds(f"CR LF across a block boundary {where}", log, length, 13, 0,
                         second + b"\r\nc\r\n")

# Trimmer by bytes: the cut offset near a final Ctrl-Z.
CASES += [
    Case(f"final Ctrl-Z, ByBytes {n}", config=crlf(f'a.log,no,ByBytes,"",{n}'),
         files={"a.log": log}, stdout=announce("a.log") + bytes_report(*stats) + summary(1),
         expect_files={"a.log": after})
    for n, log, stats, after in [
        (3, b"ab\r\ncd\r\n\x1a", (9, 3, 6, 66), b""),
        (1, b"ab\r\ncd\r\n\x1a", (9, 2, 7, 77), b""),
        (0, b"ab\r\ncd\x1a", (7, 4, 3, 42), b"cd"),
    ]
]

# Trimmer by date: blank lines with bare LF ends are blank lines.
CASES.append(
    Case("bare LF blank lines follow the blank-line rule", faketime=TODAY,
         config=crlf('a.log,no,ByDate,"D %d.%m.%y",14'),
         files={"a.log": b"D 01.03.94 a\n\nD 15.03.94 b\n\n\nc\n"},
         stdout=announce("a.log") + date_report("1.3.94", "2.3.94", "15.3.94", 3, 6, 50) +
         summary(1),
         expect_files={"a.log": b"D 15.03.94 b\r\n\r\nc\r\n"}))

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
