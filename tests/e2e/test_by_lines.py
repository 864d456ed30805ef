"""Trimming by line count: keep the last N lines of a log."""

from harness import Case, announce, crlf, lines_report, log_not_opened, main, summary


def numbered(first: int, last: int, prefix: str = "line") -> list:
    return [f"{prefix} {i}" for i in range(first, last + 1)]


TEN = crlf(*numbered(1, 10))
LONG = "z" * (2 * 1024 * 1024 + 17)  # a line far beyond any buffer


def lines_case(name, log: bytes, n: int, report: bytes, after: bytes) -> Case:
    """One ByLines entry on a.log with the number n."""
    return Case(name, config=crlf(f'a.log,no,ByLines,"",{n}'), files={"a.log": log},
                stdout=announce("a.log") + report + summary(1), expect_files={"a.log": after})


CASES = [
    # name, log, N, (old, new, cut, percent), log afterwards
    lines_case(name, log, n, lines_report(*stats), after)
    for name, log, n, stats, after in [
        ("ten lines, keep 4", TEN, 4, (10, 4, 6, 60), crlf(*numbered(7, 10))),
        ("ten lines, keep 9", TEN, 9, (10, 9, 1, 10), crlf(*numbered(2, 10))),
        ("ten lines, keep 10: nothing cut", TEN, 10, (10, 10, 0, 0), TEN),
        ("ten lines, keep 12: nothing cut", TEN, 12, (10, 10, 0, 0), TEN),
        ("ten lines, keep the largest number", TEN, 2147483647, (10, 10, 0, 0), TEN),
        ("ten lines, keep 0: log emptied", TEN, 0, (10, 0, 10, 100), b""),
        ("empty log", b"", 5, (0, 0, 0, 0), b""),
        ("empty log, keep 0", b"", 0, (0, 0, 0, 0), b""),
        ("2 cut of 3 is 66 percent", crlf("a", "b", "c"), 1, (3, 1, 2, 66), crlf("c")),
        ("last line without line end is kept once, without line end",
         b"a\r\nb\r\nc", 1, (3, 1, 2, 66), b"c"),
        ("last line without line end with the line before it",
         b"a\r\nb\r\nc", 2, (3, 2, 1, 33), b"b\r\nc"),
        ("last line without line end, nothing cut", b"a\r\nb\r\nc", 3, (3, 3, 0, 0),
         b"a\r\nb\r\nc"),
        ("one line without line end, keep 0", b"only", 0, (1, 0, 1, 100), b""),
        ("blank lines count as lines", b"\r\n\r\n\r\n", 1, (3, 1, 2, 66), b"\r\n"),
        ("line of 600 characters is one line", crlf("x" * 600, "b", "c"), 2, (3, 2, 1, 33),
         crlf("b", "c")),
        ("line of 600 characters is kept whole", crlf("a", "x" * 600, "c"), 2, (3, 2, 1, 33),
         crlf("x" * 600, "c")),
        ("line of 511 characters and its line end is one line", crlf("y" * 511, "b"), 1,
         (2, 1, 1, 50), crlf("b")),
        ("line of 2 MiB is one line and kept whole", crlf("a", LONG, "c"), 2, (3, 2, 1, 33),
         crlf(LONG, "c")),
        ("line of 2 MiB without line end at the end", crlf("a", "b") + LONG.encode(), 1,
         (3, 1, 2, 66), LONG.encode()),
    ]
]

CASES += [
    Case("missing log", config=crlf('a.log,no,ByLines,"",4'),
         stdout=announce("a.log") + log_not_opened("a.log") + summary(1, 1),
         expect_files={"a.log": None}),
    Case("two logs, the first one missing",
         config=crlf('gone.log,no,ByLines,"",4', 'b.log,no,ByLines,"",4'), files={"b.log": TEN},
         stdout=announce("gone.log") + log_not_opened("gone.log") + announce("b.log") +
         lines_report(10, 4, 6, 60) + summary(2, 1),
         expect_files={"b.log": crlf(*numbered(7, 10))}),
]

if __name__ == "__main__":
    main(CASES)
