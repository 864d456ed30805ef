"""The configuration file: entries and their fields, comments, the run
counters and summary, entry errors, and patterns with a wrong directive."""

from command_texts import DRY_RUN_DONE
from harness import (NOTHING_TO_DO, STRAY_AFTER_SIZE, Case, announce, bad_directive, bad_number,
                     bytes_report, crlf, date_head, date_report, lines_report, log_not_opened, main,
                     negative, no_log_name, no_number, no_pattern, summary, undated, unknown_kind,
                     utf8)

TODAY = "1994-03-15 12:00:00"

TEN = crlf(*[f"line {i}" for i in range(1, 11)])


def last(n: int) -> bytes:
    """The last n lines of TEN."""
    return crlf(*[f"line {i}" for i in range(11 - n, 11)])


def ten_to(path: str, keep: int, percent: int) -> bytes:
    """The output of a ByLines entry that keeps `keep` lines of TEN."""
    if keep >= 10:
        return announce(path) + lines_report(10, 10, 0, 0)
    return announce(path) + lines_report(10, keep, 10 - keep, percent)


CASES = []

# --- The run summary and its counters -------------------------------------

CASES += [
    Case("three entries succeed",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByLines,"",5', 'c.log,no,ByLines,"",3'),
         files={"a.log": TEN, "b.log": TEN, "c.log": TEN},
         stdout=ten_to("a.log", 2, 80) + ten_to("b.log", 5, 50) + ten_to("c.log", 3, 70) +
         summary(3),
         expect_files={"a.log": last(2), "b.log": last(5), "c.log": last(3)}),
    Case("one of three entries fails, the others are still carried out",
         config=crlf('a.log,no,ByLines,"",2', 'gone.log,no,ByLines,"",2', 'c.log,no,ByLines,"",3'),
         files={"a.log": TEN, "c.log": TEN},
         stdout=ten_to("a.log", 2, 80) + announce("gone.log") + log_not_opened("gone.log") +
         ten_to("c.log", 3, 70) + summary(3, 1),
         expect_files={"a.log": last(2), "gone.log": None, "c.log": last(3)}),
    Case("every entry fails and the status is still 0",
         config=crlf('x.log,no,ByLines,"",2', 'y.log,no,ByBytes,"",2'),
         stdout=announce("x.log") + log_not_opened("x.log") + announce("y.log") + log_not_opened("y.log") +
         summary(2, 2)),
    Case("entries of unknown kind only: nothing to do, faulty count not shown",
         config=crlf('a.log,no,ByWeeks,"",2', 'a.log,no,,"",2', 'a.log,no,ByLine,"",2'),
         files={"a.log": TEN},
         stdout=unknown_kind(1, "ByWeeks") + unknown_kind(2, "ByWeeks") + unknown_kind(3, "ByLine") +
         NOTHING_TO_DO,
         expect_files={"a.log": TEN}),
    Case("two good entries and one of unknown kind",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByWords,"",2', 'c.log,no,ByLines,"",3'),
         files={"a.log": TEN, "b.log": TEN, "c.log": TEN},
         stdout=ten_to("a.log", 2, 80) + unknown_kind(2, "ByWords") + ten_to("c.log", 3, 70) +
         summary(2, 1),
         expect_files={"a.log": last(2), "b.log": TEN, "c.log": last(3)}),
    Case("faulty count above the count of logs handled",
         config=crlf('a.log,no,Daily,"",2', 'a.log,no,ByLines,"",2', 'a.log,no,Weekly,"",2'),
         files={"a.log": TEN},
         stdout=unknown_kind(1, "Daily") + ten_to("a.log", 2, 80) + unknown_kind(3, "Weekly") +
         summary(1, 2),
         expect_files={"a.log": last(2)}),
    Case("the same log twice: the second entry works on the first one's result",
         config=crlf('a.log,no,ByLines,"",5', 'a.log,no,ByLines,"",2'),
         files={"a.log": TEN},
         stdout=ten_to("a.log", 5, 50) + announce("a.log") + lines_report(5, 2, 3, 60) +
         summary(2),
         expect_files={"a.log": last(2)}),
]

# --- Kind keywords and the every-line flag --------------------------------

CASES += [
    Case(f"kind keyword {kind!r} is recognised", config=crlf(f'a.log,no,{kind},"",2'),
         files={"a.log": TEN}, stdout=ten_to("a.log", 2, 80) + summary(1),
         expect_files={"a.log": last(2)})
    for kind in ["bYlInEs"]  # the other spellings: the KindOf unit table
]
CASES += [
    Case(f"kind field {kind!r} names no kind", config=crlf(f'a.log,no,{kind},"",2'),
         files={"a.log": TEN}, stdout=unknown_kind(1, kind) + NOTHING_TO_DO,
         expect_files={"a.log": TEN})
    for kind in ["ByLines "]  # the other near misses: the KindOf unit table
]
CASES += [
    Case("line that ends after the kind: the line end belongs to the kind",
         config=b"a.log,no,ByLines\r\n", files={"a.log": TEN},
         stdout=unknown_kind(1, "ByLines") + NOTHING_TO_DO, expect_files={"a.log": TEN}),
    Case("last line without line end that ends after the kind has no pattern",
         config=b"a.log,no,ByLines", files={"a.log": TEN},
         stdout=no_pattern(1) + NOTHING_TO_DO, expect_files={"a.log": TEN}),
    Case("ByBytes in capitals",
         config=crlf('a.log,no,BYBYTES,"",8'), files={"a.log": crlf("first", "second")},
         stdout=announce("a.log") + bytes_report(15, 9, 6, 40) + summary(1),
         expect_files={"a.log": crlf("second")}),
    Case("ByDate in mixed case", faketime=TODAY,
         config=crlf('a.log,yes,bYdAtE,"%d.%m.%y",14'),
         files={"a.log": crlf("01.03.94 old", "02.03.94 new")},
         stdout=announce("a.log") + date_report("1.3.94", "2.3.94", "2.3.94", 1, 2, 50) +
         summary(1),
         expect_files={"a.log": crlf("02.03.94 new")}),
]

# The flag decides whether a line of text between dated lines is read for a
# date (every line dated: unreadable, result 11) or follows the block above.
FLAG_LOG = crlf("D: 15.03.94 start", "continued text")


def flag_case(flag: str, every_line: bool) -> Case:
    if every_line:
        out = (announce("a.log") + date_head("15.3.94", "2.3.94") + undated(2, "continued text") +
               summary(1, 1))
    else:
        out = (announce("a.log") + date_report("15.3.94", "2.3.94", "15.3.94", 0, 2, 0) +
               summary(1))
    return Case(f"flag {flag!r} {'sets' if every_line else 'does not set'} every-line dates",
                faketime=TODAY, config=crlf(f'a.log,{flag},ByDate,"D: %d.%m.%y",14'),
                files={"a.log": FLAG_LOG}, stdout=out, expect_files={"a.log": FLAG_LOG})


# The spellings of the flag: the EveryLineDated unit table.
CASES += [flag_case("yEs", True), flag_case("no", False)]

# --- The date pattern: from the first to the last double quote ------------

CASES += [
    Case("pattern holding a comma and a double quote is taken whole", faketime=TODAY,
         config=crlf('a.log,no,ByDate,"D,"x %d.%m.%y",14'),
         files={"a.log": crlf('D,"x 01.03.94 old', "under old", 'D,"x 02.03.94 new',
                              "under new")},
         stdout=announce("a.log") + date_report("1.3.94", "2.3.94", "2.3.94", 2, 4, 50) +
         summary(1),
         expect_files={"a.log": crlf('D,"x 02.03.94 new', "under new")}),
    Case("a double quote in a remark after the number ends the pattern there",
         config=crlf('a.log,no,ByLines,"",3 keep "three"'), files={"a.log": TEN},
         stdout=no_number(1) + NOTHING_TO_DO, expect_files={"a.log": TEN}),
    Case("pattern of 250 characters, date columns beyond 200", faketime=TODAY,
         config=crlf('a.log,yes,ByDate,"L: ' + "_" * 240 + '%d.%m.%y",14'),
         files={"a.log": crlf("L: " + "_" * 240 + "01.03.94 old",
                              "L: " + "_" * 240 + "14.03.94 new")},
         stdout=announce("a.log") + date_report("1.3.94", "2.3.94", "14.3.94", 1, 2, 50) +
         summary(1),
         expect_files={"a.log": crlf("L: " + "_" * 240 + "14.03.94 new")}),
    Case("empty pattern is allowed for ByLines",
         config=crlf('a.log,no,ByLines,"",3'), files={"a.log": TEN},
         stdout=ten_to("a.log", 3, 70) + summary(1), expect_files={"a.log": last(3)}),
]

# --- The number ------------------------------------------------------------

CASES += [
    Case(f"number written as {text!r}",
         config=crlf('a.log,no,ByLines,"",' + text), files={"a.log": TEN},
         stdout=ten_to("a.log", 3, 70) + summary(1), expect_files={"a.log": last(3)})
    for text in ["+3 lines, please"]  # the number's grammar: the NumberAfterPattern unit table
]
CASES += [
    Case("number beyond the 32-bit range is taken as it is",
         config=crlf('a.log,no,ByLines,"",4294967298'), files={"a.log": TEN},
         stdout=ten_to("a.log", 10, 0) + summary(1), expect_files={"a.log": TEN}),
    Case("negative number beyond the 32-bit range is negative",
         config=crlf('a.log,no,ByLines,"",-4294967294'), files={"a.log": TEN},
         stdout=negative(1, -4294967294) + NOTHING_TO_DO, expect_files={"a.log": TEN}),
    Case("blank before the comma of the number keeps the previous number",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByLines,"" ,5'),
         files={"a.log": TEN, "b.log": TEN},
         stdout=ten_to("a.log", 2, 80) + ten_to("b.log", 2, 80) + summary(2),
         expect_files={"a.log": last(2), "b.log": last(2)}),
    Case("missing number keeps the previous number; text without digits is faulty",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByLines,""', 'c.log,no,ByLines,"",  ',
                     'd.log,no,ByLines,"",x5'),
         files={"a.log": TEN, "b.log": TEN, "c.log": TEN, "d.log": TEN},
         stdout=ten_to("a.log", 2, 80) + ten_to("b.log", 2, 80) + ten_to("c.log", 2, 80) +
         bad_number(4, '"x5": eine Anzahl beginnt mit Ziffern') + summary(3, 1),
         expect_files={"a.log": last(2), "b.log": last(2), "c.log": last(2), "d.log": TEN}),
    Case("number 0 is passed on",
         config=crlf('a.log,no,ByLines,"",0'), files={"a.log": TEN},
         stdout=announce("a.log") + lines_report(10, 0, 10, 100) + summary(1),
         expect_files={"a.log": b""}),
]

# --- Fields that a line does not supply ------------------------------------

CASES += [
    Case("line beginning with a comma reuses path, flag and kind",
         config=crlf('a.log,no,ByLines,"",5', ',"",2'), files={"a.log": TEN},
         stdout=ten_to("a.log", 5, 50) + announce("a.log") + lines_report(5, 2, 3, 60) +
         summary(2),
         expect_files={"a.log": last(2)}),
    Case("line beginning with a comma after an entry of unknown kind is rejected too",
         config=crlf('a.log,no,ByWeeks,"",5', ',"",2'), files={"a.log": TEN},
         stdout=unknown_kind(1, "ByWeeks") + unknown_kind(2, "ByWeeks") + NOTHING_TO_DO,
         expect_files={"a.log": TEN}),
    Case("empty flag field keeps flag and kind of the previous line",
         config=crlf('a.log,no,ByBytes,"",30', 'b.log,,ByLines,"",1'),
         files={"a.log": crlf("aaaa", "bbbb"), "b.log": crlf("one", "two")},
         stdout=announce("a.log") + bytes_report(12, 12, 0, 0) + announce("b.log") +
         bytes_report(10, 1, 9, 90) + summary(2),
         expect_files={"a.log": crlf("aaaa", "bbbb"), "b.log": b""}),
    Case("empty kind field keeps the kind of the previous line",
         config=crlf('a.log,no,ByBytes,"",30', 'b.log,no,,"",1'),
         files={"a.log": crlf("aaaa", "bbbb"), "b.log": crlf("one", "two")},
         stdout=announce("a.log") + bytes_report(12, 12, 0, 0) + announce("b.log") +
         bytes_report(10, 1, 9, 90) + summary(2),
         expect_files={"a.log": crlf("aaaa", "bbbb"), "b.log": b""}),
]

# --- Comments and the form of the file -------------------------------------

CASES += [
    Case("lines without a comma are comments, whatever they hold",
         config=crlf('; "%x" remark', "", "   ", 'a.log no ByLines "%q" 2', 'a.log,no,ByLines,"",2',
                     "\t", '"%%"'),
         files={"a.log": TEN}, stdout=ten_to("a.log", 2, 80) + summary(1),
         expect_files={"a.log": last(2)}),
    Case("bare LF line ends and a last line without line end",
         config=b'a.log,no,ByLines,"",2\nb.log,no,ByLines,"",3', files={"a.log": TEN, "b.log": TEN},
         stdout=ten_to("a.log", 2, 80) + ten_to("b.log", 3, 70) + summary(2),
         expect_files={"a.log": last(2), "b.log": last(3)}),
    Case("a Ctrl-Z after the last entry is a line without a comma",
         config=crlf('a.log,no,ByLines,"",2') + b"\x1a", files={"a.log": TEN},
         stdout=ten_to("a.log", 2, 80) + summary(1), expect_files={"a.log": last(2)}),
    Case("configuration path with white space at its end",
         config=crlf('a.log,no,ByLines,"",2'), args=["test.cfg \t "], files={"a.log": TEN},
         stdout=ten_to("a.log", 2, 80) + summary(1), expect_files={"a.log": last(2)}),
    Case("configuration line of 300 characters is one entry",
         config=crlf('a.log,no,ByLines,"' + "x" * 300 + '",2'), files={"a.log": TEN},
         stdout=ten_to("a.log", 2, 80) + summary(1), expect_files={"a.log": last(2)}),
    Case("configuration line of 230 characters: its tail is no entry of its own",
         config=crlf("x" * 199 + 'y.log,no,ByLines,"",1'), files={"y.log": TEN},
         stdout=announce("x" * 199 + "y.log") + log_not_opened("x" * 199 + "y.log") + summary(1, 1),
         expect_files={"y.log": TEN}),
]

# --- NUL bytes in the configuration file ----------------------------------

CASES += [
    Case("NUL bytes in a comment, right after the number, and in a remark",
         config=crlf(b"remark \x00 without comma", b'a.log,no,ByLines,"",2\x00remark',
                     b'b.log,no,ByLines,"",3 \x00 remark'),
         files={"a.log": TEN, "b.log": TEN},
         stdout=bad_number(2, b'"2\x00remark"' + utf8(STRAY_AFTER_SIZE)) + ten_to("b.log", 3, 70) +
         summary(1, 1),
         expect_files={"a.log": TEN, "b.log": last(3)}),
    Case("log path with a NUL byte names no file",
         config=crlf(b'a.log\x00x,no,ByLines,"",2'), files={"a.log": TEN},
         stdout=announce(b"a.log\x00x") + log_not_opened(b"a.log\x00x") + summary(1, 1),
         expect_files={"a.log": TEN}),
]

# --- Patterns with a directive that is not allowed -------------------------

# One pattern for each kind; the directives that are refused: the
# ParseDateInfo unit table. The whole configuration is read before any entry
# is carried out, so the entry before it changes nothing either.
for kind, pattern, bad in [("ByLines", "%x", b"x"), ("ByBytes", "abc%", None),
                           ("ByDate", "%d.%m.%q", b"q")]:
    CASES.append(
        Case(f"{kind} entry with pattern {pattern!r} ends the run with status 4, nothing done",
             config=crlf('a.log,no,ByLines,"",2', f'b.log,no,{kind},"{pattern}",2',
                         'c.log,no,ByLines,"",2'),
             files={"a.log": TEN, "b.log": TEN, "c.log": TEN},
             stdout=bad_directive(2, pattern, bad), status=4,
             expect_files={"a.log": TEN, "b.log": TEN, "c.log": TEN}))
CASES += [
    Case("faulty entries before the pattern are reported, then the run ends",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByLines,"",-1', 'c.log,no,ByDate,"%b %e",2',
                     'd.log,no,ByLines,"",2', 'e.log,no,ByLines,"",-3'),
         files={"a.log": TEN, "b.log": TEN, "c.log": TEN, "d.log": TEN},
         stdout=negative(2, -1) + bad_directive(3, "%b %e", b"b"), status=4,
         expect_files={"a.log": TEN, "b.log": TEN, "c.log": TEN, "d.log": TEN}),
    Case("a dry run reads the configuration the same way",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByLines,"",-1', 'c.log,no,ByDate,"%b %e",2'),
         args=["-n", "test.cfg"], files={"a.log": TEN},
         stdout=negative(2, -1) + bad_directive(3, "%b %e", b"b") + DRY_RUN_DONE, status=4,
         expect_files={"a.log": TEN}),
]

# --- Entry errors: one message, counted as faulty only ---------------------

CASES += [
    Case(f"negative number for {kind}", config=crlf(f'a.log,no,{kind},"%d.%m.%y",-1'),
         files={"a.log": TEN}, stdout=negative(1, -1) + NOTHING_TO_DO, expect_files={"a.log": TEN})
    for kind in ["ByDate", "ByLines", "ByBytes"]
]
CASES += [
    Case("rejected entry leaves the kept number as it was",
         config=crlf('a.log,no,ByLines,"",2', 'b.log,no,ByLines,"",-7', 'c.log,no,ByLines,""'),
         files={"a.log": TEN, "b.log": TEN, "c.log": TEN},
         stdout=ten_to("a.log", 2, 80) + negative(2, -7) + ten_to("c.log", 2, 80) + summary(2, 1),
         expect_files={"a.log": last(2), "b.log": TEN, "c.log": last(2)}),
    Case("a negative number is not kept for a later entry",
         config=crlf('a.log,no,ByLines,"",-2', 'b.log,no,ByLines,""'),
         files={"a.log": TEN, "b.log": TEN},
         stdout=negative(1, -2) + no_number(2) + NOTHING_TO_DO,
         expect_files={"a.log": TEN, "b.log": TEN}),
    Case("rejected entry compiles no pattern: no end of the run",
         config=crlf('a.log,no,ByLines,"%x",-1', 'b.log,no,ByLines,"",2'),
         files={"a.log": TEN, "b.log": TEN},
         stdout=negative(1, -1) + ten_to("b.log", 2, 80) + summary(1, 1),
         expect_files={"a.log": TEN, "b.log": last(2)}),
    Case("rejected entry leaves the date columns as they were", faketime=TODAY,
         config=crlf('a.log,yes,ByDate,"%d.%m",14', 'b.log,yes,ByDate,"%m.%d",-3',
                     'c.log,yes,ByDate,"",14'),
         files={"a.log": crlf("10.03 a"), "b.log": crlf("03.10 b"),
                "c.log": crlf("01.03 old", "10.03 new")},
         stdout=announce("a.log") + date_report("10.3.94", "2.3.94", "10.3.94", 0, 1, 0) +
         negative(2, -3) + announce("c.log") +
         date_report("1.3.94", "2.3.94", "10.3.94", 1, 2, 50) + summary(2, 1),
         expect_files={"a.log": crlf("10.03 a"), "b.log": crlf("03.10 b"),
                       "c.log": crlf("10.03 new")}),
    Case("fewer than two double quotes: no quote",
         config=crlf("a.log,no,ByLines,2"), files={"a.log": TEN},
         stdout=no_pattern(1) + NOTHING_TO_DO, expect_files={"a.log": TEN}),
    Case("fewer than two double quotes: one quote",
         config=crlf('a.log,no,ByLines,"2', 'b.log,no,ByBytes,",2'), files={"a.log": TEN},
         stdout=no_pattern(1) + no_pattern(2) + NOTHING_TO_DO, expect_files={"a.log": TEN}),
    Case("kind kept from the line before, but no pattern",
         config=crlf('a.log,no,ByLines,"",5', ",x"), files={"a.log": TEN},
         stdout=ten_to("a.log", 5, 50) + no_pattern(2) + summary(1, 1),
         expect_files={"a.log": last(5)}),
    Case("missing number with none before, then one given, then kept",
         config=crlf('a.log,no,ByLines,""', 'a.log,no,ByLines,"",3', 'b.log,no,ByLines,""'),
         files={"a.log": TEN, "b.log": TEN},
         stdout=no_number(1) + ten_to("a.log", 3, 70) + ten_to("b.log", 3, 70) + summary(2, 1),
         expect_files={"a.log": last(3), "b.log": last(3)}),
    Case("path of blanks only", config=crlf('   ,no,ByLines,"",2'), files={"a.log": TEN},
         stdout=no_log_name(1) + NOTHING_TO_DO),
    Case("path of a tab only, after a good entry",
         config=crlf('a.log,no,ByLines,"",5', '\t,no,ByBytes,"",2'), files={"a.log": TEN},
         stdout=ten_to("a.log", 5, 50) + no_log_name(2) + summary(1, 1),
         expect_files={"a.log": last(5)}),
]

# Order of the entry checks: kind, double quotes, missing number, negative
# number, missing path. A line with two faults reports the earlier one.
for line, message, reported in [
        ('a.log,no,Bogus,-1', unknown_kind(1, "Bogus"), "unknown kind"),
        ('a.log,no,Bogus,"%x",1', unknown_kind(1, "Bogus"), "unknown kind"),
        ('   ,no,ByLines,5', no_pattern(1), "missing pattern"),
        ('a.log,no,ByLines,"-5', no_pattern(1), "missing pattern"),
        ('   ,no,ByLines,""', no_number(1), "missing number"),
        ('   ,no,ByBytes,"",-1', negative(1, -1), "negative number"),
        ('   ,no,ByDate,"%x",-1', negative(1, -1), "negative number"),
        ('   ,no,ByDate,"%x",1', no_log_name(1), "missing path"),
]:
    CASES.append(Case(f"entry {line!r} is reported as {reported}", config=crlf(line),
                      files={"a.log": TEN}, stdout=message + NOTHING_TO_DO,
                      expect_files={"a.log": TEN}))

if __name__ == "__main__":
    main(CASES)
