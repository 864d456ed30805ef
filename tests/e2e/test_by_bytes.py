"""Trimming by byte count: keep roughly the last N bytes, cut at the start
of a line."""

import os

from harness import Case, announce, bytes_report, crlf, log_not_opened, main, summary

# Two lines with CR LF ends: 38 characters (bytes 0..39, the LF at 39) and
# 58 characters (bytes 40..99).
LINE1 = "a" * 37 + "1"
LINE2 = "b" * 57 + "2"
HUNDRED = crlf(LINE1, LINE2)
assert len(HUNDRED) == 100 and HUNDRED[39:40] == b"\n"

# "one\r\n" is bytes 0..4, "two\r\n" 5..9, "three\r\n" 10..16.
THREE = crlf("one", "two", "three")
LONG = "q" * (1024 * 1024 + 5)


def bytes_case(name, log: bytes, n: int, report: bytes, after: bytes) -> Case:
    """One ByBytes entry on a.log with the number n."""
    return Case(name, config=crlf(f'a.log,no,ByBytes,"",{n}'), files={"a.log": log},
                stdout=announce("a.log") + report + summary(1), expect_files={"a.log": after})


CASES = [
    # name, log, N, (old length, new length printed, cut, percent), log afterwards
    bytes_case(name, log, n, bytes_report(*stats), after)
    for name, log, n, stats, after in [
        ("the 100-byte example: 39 of 100", HUNDRED, 50, (100, 61, 39, 39), crlf(LINE2)),
        ("N equal to the length: nothing cut", HUNDRED, 100, (100, 100, 0, 0), HUNDRED),
        ("N above the length: nothing cut", HUNDRED, 1000, (100, 100, 0, 0), HUNDRED),
        ("N the largest number", HUNDRED, 2147483647, (100, 100, 0, 0), HUNDRED),
        ("empty log", b"", 10, (0, 0, 0, 0), b""),
        ("empty log, N 0", b"", 0, (0, 0, 0, 0), b""),
        ("cut offset on a line feed needs no step back", THREE, 8, (17, 8, 9, 52),
         crlf("three")),
        ("cut offset on the CR of a line end keeps that line whole", THREE, 9,
         (17, 13, 4, 23), crlf("two", "three")),
        ("cut offset inside a line steps back to its start", THREE, 10, (17, 13, 4, 23),
         crlf("two", "three")),
        ("cut offset on the first character of a line", THREE, 12, (17, 13, 4, 23),
         crlf("two", "three")),
        ("N 0 on a log that ends with a line end empties it", THREE, 0, (17, 1, 16, 94), b""),
        ("N 1 on a log that ends with a line end empties it", THREE, 1, (17, 1, 16, 94), b""),
        ("N 2 on a CR LF log keeps its last line whole", THREE, 2, (17, 8, 9, 52),
         crlf("three")),
        ("N 0 keeps a last line without line end", b"one\r\ntwo", 0, (8, 4, 4, 50), b"two"),
        ("N 1 keeps a last line without line end", b"one\r\ntwo", 1, (8, 4, 4, 50), b"two"),
        ("cut offset inside the first line: nothing cut", THREE, 16,
         (17, 17, 0, 0), THREE),
        ("line feed found at the first byte: nothing cut", b"\nabcdef", 3, (7, 7, 0, 0),
         b"\nabcdef"),
        ("no line feed before the cut offset: nothing cut", crlf("abcdefgh", "xy"), 8,
         (14, 14, 0, 0), crlf("abcdefgh", "xy")),
        ("log without any line feed: nothing cut", b"abcdefgh", 2, (8, 8, 0, 0), b"abcdefgh"),
        ("bare LF log stays LF when cut", b"one\ntwo\nthree\n", 7, (14, 7, 7, 50),
         b"three\n"),
        ("bare LF log, cut inside a line", b"one\ntwo\nthree\n", 8, (14, 11, 3, 21),
         b"two\nthree\n"),
        ("bare LF log, N 1 empties it", b"one\ntwo\nthree\n", 1, (14, 1, 13, 92), b""),
        ("line of 1 MiB holding the cut offset is kept whole", crlf("short", LONG), 100,
         (len(LONG) + 9, len(LONG) + 3, 6, 0), crlf(LONG)),
        ("cut offset on the line feed before a line of 1 MiB", crlf("short", LONG),
         len(LONG) + 3, (len(LONG) + 9, len(LONG) + 3, 6, 0), crlf(LONG)),
        ("line of 1 MiB cut as a whole", crlf(LONG, "tail"), 6,
         (len(LONG) + 8, 7, len(LONG) + 1, 99), crlf("tail")),
    ]
]

CASES += [
    Case("missing log", config=crlf('a.log,no,ByBytes,"",4'),
         stdout=announce("a.log") + log_not_opened("a.log") + summary(1, 1),
         expect_files={"a.log": None}),
    Case("byte counts of two logs in one run",
         config=crlf('a.log,no,ByBytes,"",50', 'b.log,no,ByBytes,"",10'),
         files={"a.log": HUNDRED, "b.log": THREE},
         stdout=announce("a.log") + bytes_report(100, 61, 39, 39) + announce("b.log") +
         bytes_report(17, 13, 4, 23) + summary(2),
         expect_files={"a.log": crlf(LINE2), "b.log": crlf("two", "three")}),
]



def sparse_log(tmp: str) -> None:
    """A log of 5 GiB, past the 32-bit range of sizes: a line of NUL bytes
    (a hole in the file) and a last line. Only its tail is ever read."""
    with open(os.path.join(tmp, "a.log"), "wb") as f:
        f.truncate(5 << 30)
        f.seek(0, os.SEEK_END)
        f.write(b"\r\nlast\r\n")


CASES.append(
    Case("log of more than 4 GiB counted in full", config=crlf('a.log,no,ByBytes,"",6'),
         setup=sparse_log,
         stdout=announce("a.log") + bytes_report(5368709128, 7, 5368709121, 100) + summary(1),
         expect_files={"a.log": b"last\r\n"}))

if __name__ == "__main__":
    main(CASES)
