"""Entries that are easy to get wrong cost no line: a date pattern that
reads every date wrongly, size units and sloppy numbers, a clock a little
ahead, dated lines recognised by the shape of the pattern, and a byte-order
mark. Each case is
run as an administrator would, on a log written "today"."""

import os
import time

from harness import (NO_UNIT_FOR_DAYS, STRAY_AFTER_DAYS, STRAY_AFTER_SIZE, Case, all_cut_refused,
                     announce, bad_number, bytes_report, date_report, lf, lines_report, main,
                     percent, summary, undated, unknown_option)

TODAY = "2026-12-16 12:00:00"

ISO = lf("2026-12-14 10:00:01 first", "2026-12-15 10:00:01 second", "2026-12-16 10:00:01 third")

# A log of 260,000 bytes: 2,600 lines of 100 bytes.
BIG = b"".join(b"%08d " % i + b"x" * 90 + b"\n" for i in range(2600))
assert len(BIG) == 260000


def bytes_case(name: str, number: str, keep: int) -> Case:
    """ByBytes on BIG keeping `keep` bytes: from the line feed at or before
    the cut on; the printed new length counts that line feed."""
    total = len(BIG)
    if keep >= total:
        after, new = BIG, total
    else:
        lf_at = BIG.rfind(b"\n", 0, total - keep + 1)
        after, new = BIG[lf_at + 1:], total - lf_at
    return Case(name, config=lf(f'big.log,no,ByBytes,"",{number}'), files={"big.log": BIG},
                stdout=announce("big.log") +
                bytes_report(total, new, total - new, percent(total - new, total)) + summary(1),
                expect_files={"big.log": after})


def changed_days_ago(days: int):
    """A setup that dates iso.log's last change `days` days back."""
    def setup(tmp):
        when = time.time() - days * 86400
        os.utime(os.path.join(tmp, "iso.log"), (when, when))
    return setup


CASES = [
    # The natural way to write an ISO date reads every date of the log as
    # 2 June: a trim would cut every line of a log written today.
    Case("ISO date written as %Y-%m-%d: nothing is cut, the reason is said", faketime=TODAY,
         config=lf('iso.log,yes,ByDate,"%Y-%m-%d",3'), files={"iso.log": ISO},
         stdout=announce("iso.log") + date_report("2.6.26", "14.12.26", "2.6.26", 3, 3, 100) +
         all_cut_refused("16.12.26") + summary(1, 1),
         expect_files={"iso.log": ISO}),
    # The documented pattern keeps the last three days.
    Case("ISO date written as %Yxx-%m-%d keeps the last days", faketime=TODAY,
         config=lf('iso.log,yes,ByDate,"%Yxx-%m-%d",2'), files={"iso.log": ISO},
         stdout=announce("iso.log") + date_report("14.12.26", "15.12.26", "16.12.26", 1, 3, 33) +
         summary(1),
         expect_files={"iso.log": ISO[ISO.index(b"2026-12-15"):]}),
    # A log that was last written before the days kept may well be emptied.
    Case("a log last changed long ago is emptied as asked",
         faketime="2027-03-01 12:00:00", config=lf('iso.log,yes,ByDate,"%Yxx-%m-%d",3'),
         files={"iso.log": ISO}, setup=changed_days_ago(80),
         stdout=announce("iso.log") + date_report("14.12.26", "27.2.27", "16.12.26", 3, 3, 100) +
         summary(1),
         expect_files={"iso.log": b""}),
    # Entries that begin with an ISO date, stack traces under them: a prefix
    # with a directive is matched by the shape of the pattern.
    Case("dated entries with stack traces under them, no literal prefix", faketime=TODAY,
         config=lf('app.log,no,ByDate,"%Yxx-%m-%d",2'),
         files={"app.log": lf("2026-12-01 10:00:01,123 ERROR old failure",
                              "java.lang.IllegalStateException: old",
                              "\tat com.example.Main.run(Main.java:42)",
                              "2026-12-16 09:00:00,001 ERROR new failure",
                              "java.lang.IllegalStateException: new",
                              "\tat com.example.Main.run(Main.java:42)")},
         stdout=announce("app.log") + date_report("1.12.26", "15.12.26", "16.12.26", 3, 6, 50) +
         summary(1),
         expect_files={"app.log": lf("2026-12-16 09:00:00,001 ERROR new failure",
                                     "java.lang.IllegalStateException: new",
                                     "\tat com.example.Main.run(Main.java:42)")}),
    # A syslog line of a host whose clock is a little ahead is tomorrow's.
    Case("syslog without a year: the newest line dated tomorrow is kept", faketime=TODAY,
         config=lf('sys.log,yes,ByDate,"%Mx %d",3'),
         files={"sys.log": lf("Dec 10 23:59:59 host old", "Dec 16 08:00:00 host today",
                              "Dec 17 00:00:01 host ahead")},
         stdout=announce("sys.log") + date_report("10.12.26", "14.12.26", "17.12.26", 1, 3, 33) +
         summary(1),
         expect_files={"sys.log": lf("Dec 16 08:00:00 host today", "Dec 17 00:00:01 host ahead")}),
    # A byte-order mark that an editor put before the first entry.
    Case("a UTF-8 byte-order mark before the first entry is skipped",
         config=b"\xef\xbb\xbf" + lf('big.log,no,ByLines,"",2'), files={"big.log": lf("a", "b", "c")},
         stdout=announce("big.log") + lines_report(3, 2, 1, 33) + summary(1),
         expect_files={"big.log": lf("b", "c")}),
]

# Size units right after the number, as tail reads them; the units and
# their spellings: the WithSizeUnit unit table.
CASES += [
    bytes_case(f"ByBytes {number}: {keep} bytes", number, keep)
    for number, keep in [("100K", 100 * 1024)]
]
CASES += [
    Case("ByLines 2K keeps 2048 lines", config=lf('big.log,no,ByLines,"",2K'),
         files={"big.log": BIG},
         stdout=announce("big.log") + lines_report(2600, 2048, 552, 21) + summary(1),
         expect_files={"big.log": BIG[552 * 100:]}),
    Case("ByLines 5T: five times 1024^4 lines keep every line", config=lf('big.log,no,ByLines,"",5T'),
         files={"big.log": BIG},
         stdout=announce("big.log") + lines_report(2600, 2600, 0, 0) + summary(1),
         expect_files={"big.log": BIG}),
]

# A sloppy number costs no line: each entry whose number field is not one of
# the valid forms is reported and counted as faulty, and its log stays as it
# was; the entry after them is carried out. The grammar: the ReadEntryNumber
# unit table.
LOG51 = lf(*[f"2026-12-{1 + i % 16:02d} 10:00:00 line {i + 1}" for i in range(51)])
SLOPPY = [
    ("ByBytes", "1.5M", bad_number(1, '"1.5M"' + STRAY_AFTER_SIZE)),
    ("ByBytes", "1,5M", bad_number(2, '"1,5M"' + STRAY_AFTER_SIZE)),
    ("ByBytes", "10 MB", bad_number(3, '"10 MB": die Einheit gehört direkt an die Zahl: "10MB"')),
    ("ByLines", "5X", bad_number(4, '"5X"' + STRAY_AFTER_SIZE)),
    ("ByLines", "0x100", bad_number(5, '"0x100"' + STRAY_AFTER_SIZE)),
    ("ByLines", "1_000", bad_number(6, '"1_000"' + STRAY_AFTER_SIZE)),
    ("ByLines", "10MiBs", bad_number(7, '"10MiBs"' + STRAY_AFTER_SIZE)),
    ("ByDate", "2w", bad_number(8, '"2w"' + NO_UNIT_FOR_DAYS)),
    ("ByDate", "1M", bad_number(9, '"1M"' + NO_UNIT_FOR_DAYS)),
    ("ByDate", "7.5", bad_number(10, '"7.5"' + STRAY_AFTER_DAYS)),
    ("ByBytes", "2 K", bad_number(11, '"2 K": die Einheit gehört direkt an die Zahl: "2K"')),
    ("ByLines", "99999999999999999999",
     bad_number(12, '"99999999999999999999": zu groß für eine 64-Bit-Zahl')),
    ("ByLines", "20000000T", bad_number(13, '"20000000T": zu groß für eine 64-Bit-Zahl')),
    ("ByLines", "5,nocreate", unknown_option(14, "nocreate")),
]
CASES += [
    Case("every kind of sloppy number: the entry is faulty, its log untouched", faketime=TODAY,
         config=b"".join(lf(f's{i}.log,yes,{kind},"%Yxx-%m-%d",{number}')
                         for i, (kind, number, _) in enumerate(SLOPPY)) +
         lf('last.log,no,ByLines,"",50'),
         files={**{f"s{i}.log": LOG51 for i in range(len(SLOPPY))}, "last.log": LOG51},
         stdout=b"".join(out for _, _, out in SLOPPY) + announce("last.log") +
         lines_report(51, 50, 1, 1) + summary(1, len(SLOPPY)),
         expect_files={**{f"s{i}.log": LOG51 for i in range(len(SLOPPY))},
                       "last.log": LOG51[LOG51.index(b"\n") + 1:]}),
]

# A date that cannot be read where a four-digit year stands under a %Y that
# reads two columns: the detail shows the pattern that reads it.
OLD_ISO = lf("2010-05-01 10:00:01 first", "2010-05-02 10:00:01 second")
CASES += [
    Case("ISO date under %Y-%m-%d that cannot be read: the detail shows %Yxx-%m-%d",
         faketime=TODAY, config=lf('old.log,yes,ByDate,"%Y-%m-%d",3'), files={"old.log": OLD_ISO},
         stdout=announce("old.log") +
         undated(1, '2010-05-01 10:00:01 first; das Datumsformat "%Yxx-%m-%d" liest es (ein Jahr '
                 "mit vier Ziffern braucht zwei Füllzeichen nach %Y)") + summary(1, 1),
         expect_files={"old.log": OLD_ISO}),
]

if __name__ == "__main__":
    main(CASES, needs_faketime=True)
