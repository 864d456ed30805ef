"""Trimming by date where the date stands after an anchor (a pattern that
begins with %* and literal text): access logs, JSON lines and lines that
begin with a host name. Every run is made under faketime with TZ=UTC on
17 December 2026, keeping 2 days (16 and 17 December).

How the anchor is compiled and found, and the trimmer on long lines, are
tested in the unit tables (date_layout_test.cc, anchored_dates_test.cc)."""

from command_texts import DRY_RUN_DONE
from harness import (Case, announce, bad_directive, crlf, date_head, date_report, lf, main,
                     summary, undated)

TODAY = "2026-12-17 12:00:00"

ACCESS_PATTERN = "%*[%d/%Mx/%Yxx"
ACCESS = lf(
    '127.0.0.1 - - [15/Dec/2026:23:59:59 +0000] "GET / HTTP/1.1" 200 612 "-" "curl/8.5.0"',
    '2001:db8::7 - alice [16/Dec/2026:00:00:02 +0000] "GET /wiki/Main_Page HTTP/2.0" 200 9312 '
    '"-" "Mozilla/5.0 (X11; Linux x86_64)"',
    '203.0.113.45 - bartholomew [16/Dec/2026:08:15:40 +0000] "POST /login?next=[1] HTTP/1.1" '
    '302 0 "https://example.org/login" "Mozilla/5.0"',
    '::1 - - [17/Dec/2026:06:30:01 +0000] "GET /health HTTP/1.1" 200 2 "-" "probe/1.0"')
ACCESS_KEPT = ACCESS[ACCESS.index(b"2001:db8::7"):]
ACCESS_REPORT = date_report("15.12.26", "16.12.26", "17.12.26", 1, 4, 25)

JSON_PATTERN = '%*"time":"%Yxx-%m-%d'
JSON_LINES = [
    '{"level":"info","time":"2026-12-10T22:00:00Z","msg":"started"}',
    '{"level":"error","time":"2026-12-16T09:12:44Z","msg":"export failed"}',
    "goroutine 1 [running]:",
    "main.export(...)",
    # An escaped "time" in the message is not the anchor.
    '{"level":"info","msg":"skipped \\"time\\":\\"2026-12-01\\"","time":"2026-12-17T06:30:01Z"}',
    # A nested object before the time field: its "time" is the first one.
    '{"level":"warn","req":{"time":"2026-12-01T10:00:00Z"},"time":"2026-12-17T06:30:02Z"}',
]

HOST_PATTERN = "%* %Mx %d"
HOST = lf("db1 Dec 15 23:59:59 postgres[77]: checkpoint complete",
          "web-01.example.org Dec 16 00:00:01 sshd[812]: Accepted publickey for alice",
          "mx Dec 17 06:30:01 postfix/smtpd[9]: connect from unknown[198.51.100.7]")


def entry(pattern: str, flag: str) -> bytes:
    return crlf(f'a.log,{flag},ByDate,"{pattern}",2')


def case(name: str, pattern: str, flag: str, log: bytes, report: bytes, after: bytes,
         faulty: int = 0, dry_run: bool = False) -> Case:
    """One ByDate entry on a.log, keeping 2 days; `after` is the log's
    content afterwards."""
    stdout = announce("a.log") + report + summary(1, faulty)
    return Case(name, faketime=TODAY, config=entry(pattern, flag), files={"a.log": log},
                args=["-n", "test.cfg"] if dry_run else None,
                stdout=stdout + (DRY_RUN_DONE if dry_run else b""),
                expect_files={"a.log": after})


def refused(name: str, pattern: str) -> Case:
    """A pattern with a %* that is not allowed: the run ends with status 4
    before the entry's log is touched."""
    return Case(name, faketime=TODAY, config=entry(pattern, "yes"), files={"a.log": ACCESS},
                stdout=bad_directive(1, pattern, b"*"), status=4,
                expect_files={"a.log": ACCESS})


CASES = [
    case("access log: addresses and user names of any width", ACCESS_PATTERN, "yes", ACCESS,
         ACCESS_REPORT, ACCESS_KEPT),
    case("access log, dry run: the same report, the log unchanged", ACCESS_PATTERN, "yes", ACCESS,
         ACCESS_REPORT, ACCESS, dry_run=True),
    case("access log with CR LF line ends", ACCESS_PATTERN, "yes",
         ACCESS.replace(b"\n", b"\r\n"), ACCESS_REPORT, ACCESS_KEPT.replace(b"\n", b"\r\n")),
    case("JSON lines: undated lines follow their line, the first \"time\" counts", JSON_PATTERN,
         "no", lf(*JSON_LINES), date_report("10.12.26", "16.12.26", "1.12.26", 2, 6, 33),
         lf(*JSON_LINES[1:5])),
    case("lines that begin with a host name, without a year", HOST_PATTERN, "yes", HOST,
         date_report("15.12.26", "16.12.26", "17.12.26", 1, 3, 33),
         HOST[HOST.index(b"web-01"):]),
    case("every line dated: a line without the anchor has no date", ACCESS_PATTERN, "yes",
         ACCESS + lf("-- log rotated --"),
         date_head("15.12.26", "16.12.26") + undated(5, "-- log rotated --"),
         ACCESS + lf("-- log rotated --"), faulty=1),
    case("not every line dated: a line without the anchor follows the line above",
         ACCESS_PATTERN, "no", lf("-- log opened --") + ACCESS + lf("-- log rotated --"),
         date_report("15.12.26", "16.12.26", "17.12.26", 2, 6, 33),
         ACCESS_KEPT + lf("-- log rotated --")),
    refused("%* in the middle of a pattern", "[%*%d/%Mx/%Yxx"),
    refused("%* without text before the next directive", "%*%d/%Mx/%Yxx"),
]

if __name__ == "__main__":
    main(CASES, needs_faketime=True)
