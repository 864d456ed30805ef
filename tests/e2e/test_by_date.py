"""Trimming by date: keep the blocks of the last N days. Every run is made
under faketime with TZ=UTC; unless a case says otherwise, today is
15 March 1994.

Each path through the trimmer runs here once; how a line's date is read
(columns, two-digit years, month names, missing years), the keep dates and
the pack rate are tested in the unit tables of the dates and statistics."""

from harness import (Case, announce, crlf, date_head, date_report, lines_report, main,
                     month_message, no_dated_line, pack_rate, summary, undated)

TODAY = "1994-03-15 12:00:00"


def date_case(name: str, pattern: str, flag: str, n: int, log: bytes, report: bytes,
              after: bytes, faketime: str = TODAY, faulty: int = 0) -> Case:
    """One ByDate entry on a.log. `after` is the log's content afterwards."""
    return Case(name, faketime=faketime, config=crlf(f'a.log,{flag},ByDate,"{pattern}",{n}'),
                files={"a.log": log}, stdout=announce("a.log") + report + summary(1, faulty),
                expect_files={"a.log": after})


def unreadable(name: str, pattern: str, flag: str, log: bytes, printed: bytes) -> Case:
    """An entry that ends with result 11: `printed` is what the trimmer
    prints after its announcement; the log stays as it was."""
    return date_case(name, pattern, flag, 14, log, printed, log, faulty=1)


BLOCKS = crlf("Datum: 01.03.1994 first", "  detail a", "Datum: 02.03.1994 second", "  detail b",
              "Datum: 15.03.1994 today", "  detail c")

CASES = [
    date_case("15 March 1994, N 14: 1 March cut, 2 March kept", "Datum: %d.%m.%Y", "no", 14,
              BLOCKS, date_report("1.3.94", "2.3.94", "15.3.94", 2, 6, 33),
              crlf("Datum: 02.03.1994 second", "  detail b", "Datum: 15.03.1994 today",
                   "  detail c")),
    date_case("N 0 keeps nothing up to today: log emptied", "Datum: %d.%m.%Y", "no", 0, BLOCKS,
              date_report("1.3.94", "16.3.94", "15.3.94", 6, 6, 100), b""),
    date_case("N 0 with a pattern without year keeps only tomorrow's line", "%d.%m", "yes", 0,
              crlf("14.03 b", "15.03 a", "16.03 c"),
              date_report("14.3.94", "16.3.94", "16.3.94", 2, 3, 66), crlf("16.03 c")),
    date_case("nothing cut: log left as it was", "%d.%m.%y", "yes", 14,
              b"14.03.94 a\n15.03.94 b\r\n", date_report("14.3.94", "2.3.94", "15.3.94", 0, 2, 0),
              b"14.03.94 a\n15.03.94 b\r\n"),
    date_case("last line without line end is decided and written without one", "%d.%m.%y", "yes",
              14, b"01.03.94 old\r\n15.03.94 new",
              date_report("1.3.94", "2.3.94", "15.3.94", 1, 2, 50), b"15.03.94 new"),
]

# --- An empty recognition prefix -------------------------------------------

CASES += [
    date_case("empty prefix without every-line dates: every line but a blank one is dated",
              " %d.%m.%y", "no", 14, crlf(" 14.03.94 a", "", " 01.03.94 b"),
              date_report("14.3.94", "2.3.94", "1.3.94", 1, 3, 33), crlf(" 14.03.94 a", "")),
    unreadable("empty prefix without every-line dates: a blank first line is read for a date",
               " %d.%m.%y", "no", crlf("", " 14.03.94 a"), undated(1, "")),
]

# --- Patterns without a year: the year of today, or the one before --------

CASES += [
    date_case("no year: 17 March is last year, 16 March tomorrow, 15 and 14 March this year",
              "%d.%m", "yes", 14,
              crlf("17.03 a year ago", "16.03 tomorrow", "15.03 today", "14.03 yesterday"),
              date_report("17.3.93", "2.3.94", "14.3.94", 1, 4, 25),
              crlf("16.03 tomorrow", "15.03 today", "14.03 yesterday")),
]

# --- Month names that are not known: the month message ---------------------

CASES += [
    unreadable("unknown month name in the main pass", "%d %M %y", "yes",
               crlf("14 Mar 94 ok", b"15 M\x84r 94 bad", "15 Mar 94 z"),
               date_head("14.3.94", "2.3.94") + month_message(b"M\x84r 94 bad\n") +
               undated(2, b"15 M\x84r 94 bad")),
    unreadable("unknown month name on the first dated line", "%d %M %y", "yes",
               crlf("15 Xyz 94", "15 Mar 94"), month_message(b"Xyz 94\n") + undated(1, "15 Xyz 94")),
    unreadable("unknown month name on a line of 200 KiB shows the whole line", "%d %M %y",
               "yes", crlf("14 Mar 94 fine", "15 Foo " + "w" * 200 * 1024 + "!"),
               date_head("14.3.94", "2.3.94") +
               month_message(b"Foo " + b"w" * 200 * 1024 + b"!\n") +
               undated(2, "15 Foo " + "w" * 193 + " ...")),
]

# --- Unreadable dates and logs without a dated line: result 11 -------------

CASES += [
    unreadable("text line between dated lines", "%d.%m.%y", "yes",
               crlf("14.03.94 a", "just text", "15.03.94 b"),
               date_head("14.3.94", "2.3.94") + undated(2, "just text")),
    unreadable("first line unreadable", "%d.%m.%y", "yes", crlf("no date here", "15.03.94 b"),
               undated(1, "no date here")),
    unreadable("line with the prefix but no date", "Datum: %d.%m.%Y", "no",
               crlf("Datum: 14.03.1994 a", "text", "Datum: kaputt"),
               date_head("14.3.94", "2.3.94") + undated(3, "Datum: kaputt")),
    unreadable("blank lines only", "%d.%m.%y", "yes", b"\r\n\r\n", no_dated_line()),
]

CASES += [
    date_case("empty log: only the pack rate", "%d.%m.%y", "yes", 14, b"",
              pack_rate("lines", 0, 0, 0), b""),
    unreadable("log of a Ctrl-Z only has one line and no date", "%d.%m.%y", "no", b"\x1a",
               no_dated_line("shape")),
]

# --- Blank lines --------------------------------------------------------------

CASES += [
    date_case("blank lines: dropped at the top and after a cut line, runs shrink to one",
              "%d.%m.%y", "yes", 14,
              crlf("", "", "14.03.94 A", "", "", "15.03.94 B", "01.03.94 C", "", "15.03.94 D",
                   "", ""),
              date_report("14.3.94", "2.3.94", "15.3.94", 6, 11, 54),
              crlf("14.03.94 A", "", "15.03.94 B", "15.03.94 D", "")),
    date_case("a line of a blank or a tab is no blank line", "D %d.%m.%y", "no", 14,
              crlf("D 14.03.94 A", " ", " ", "\t", "\t", "D 15.03.94 B"),
              date_report("14.3.94", "2.3.94", "15.3.94", 0, 6, 0),
              crlf("D 14.03.94 A", " ", " ", "\t", "\t", "D 15.03.94 B")),
]

# --- Blocks: dated lines and the undated lines under them ------------------

CASES += [
    date_case("undated lines follow their block; lines before the first dated one follow it",
              "Datum: %d.%m.%Y", "no", 14,
              crlf("preamble 1", "preamble 2", "Datum: 10.03.1994 x", "under x",
                   "Datum: 01.03.1994 y", "under y", "", "Datum: 12.03.1994 z", "under z",
                   "datum: 01.03.1994 lower case"),
              date_report("10.3.94", "2.3.94", "12.3.94", 3, 10, 30),
              crlf("preamble 1", "preamble 2", "Datum: 10.03.1994 x", "under x",
                   "Datum: 12.03.1994 z", "under z", "datum: 01.03.1994 lower case")),
    date_case("lines before a first dated line that is cut are cut", "Datum: %d.%m.%Y", "no", 14,
              crlf("preamble", "Datum: 01.03.1994 y", "under y", "Datum: 12.03.1994 z"),
              date_report("1.3.94", "2.3.94", "12.3.94", 3, 4, 75),
              crlf("Datum: 12.03.1994 z")),
    date_case("first dated line is the 100th", "Datum: %d.%m.%Y", "no", 14,
              crlf(*[f"noise {i}" for i in range(1, 100)], "Datum: 01.03.1994 old",
                   "Datum: 15.03.1994 new", "tail"),
              date_report("1.3.94", "2.3.94", "15.3.94", 100, 102, 98),
              crlf("Datum: 15.03.1994 new", "tail")),
]

# --- Dates out of order ----------------------------------------------------

CASES += [
    date_case("dates out of order: each line by its own date", "%d.%m.%y", "yes", 14,
              crlf("10.03.94 a", "01.02.94 b", "15.03.94 c", "28.02.94 d", "03.03.94 e"),
              date_report("10.3.94", "2.3.94", "3.3.94", 2, 5, 40),
              crlf("10.03.94 a", "15.03.94 c", "03.03.94 e")),
]

# --- Lines longer than any buffer --------------------------------------------

LONG_A = "15.03.94 " + "x" * (3 * 512 * 1024)
LONG_B = "14.03.94 " + "y" * (1200 * 1024)
CASES += [
    date_case("dated lines of more than 1 MiB are kept whole", "%d.%m.%y", "yes", 14,
              crlf(LONG_A, "01.03.94 old") + LONG_B.encode(),
              date_report("15.3.94", "2.3.94", "14.3.94", 1, 3, 33),
              crlf(LONG_A) + LONG_B.encode()),
    date_case("undated lines of more than 1 MiB follow their block", "D %d.%m.%y", "no", 14,
              crlf("D 01.03.94 old", "o" * (1100 * 1024), "D 15.03.94 new", "n" * (1100 * 1024)),
              date_report("1.3.94", "2.3.94", "15.3.94", 2, 4, 50),
              crlf("D 15.03.94 new", "n" * (1100 * 1024))),
]

# --- The date layout carried over from the entry before --------------------

CASES.append(
    Case("a pattern without a day directive reads the day where the last pattern put it",
         faketime=TODAY,
         config=crlf('x.log,no,ByLines,"xxxxxxx%d",100', 'd.log,yes,ByDate,"%m",14'),
         files={"x.log": crlf("x"), "d.log": crlf("03     01 old", "03     10 new")},
         stdout=announce("x.log") + lines_report(1, 1, 0, 0) + announce("d.log") +
         date_report("1.3.94", "2.3.94", "10.3.94", 1, 2, 50) + summary(2),
         expect_files={"x.log": crlf("x"), "d.log": crlf("03     10 new")}))

if __name__ == "__main__":
    main(CASES, needs_faketime=True)
