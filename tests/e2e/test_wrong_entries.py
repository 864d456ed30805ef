"""Entries that are easy to get wrong cost no line: a date pattern that
reads every date wrongly, size units, a clock a little ahead, dated lines
recognised by the shape of the pattern, and a byte-order mark. Each case is
run as an administrator would, on a log written "today"."""

import os
import time

from harness import (Case, all_cut_refused, announce, bytes_report, date_report, lf,
                     lines_report, main, percent, summary)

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
    Case("ByDate takes no unit: 2K days are 2 days", faketime=TODAY,
         config=lf('iso.log,yes,ByDate,"%Yxx-%m-%d",2K'), files={"iso.log": ISO},
         stdout=announce("iso.log") + date_report("14.12.26", "15.12.26", "16.12.26", 1, 3, 33) +
         summary(1),
         expect_files={"iso.log": ISO[ISO.index(b"2026-12-15"):]}),
]

if __name__ == "__main__":
    main(CASES, needs_faketime=True)
