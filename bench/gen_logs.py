#!/usr/bin/env python3
"""Writes the benchmark's logs: an application log whose every line starts
with its date (YYYY-MM-DD hh:mm:ss.mmm), spread evenly over a number of days
that end today, a web server's access log in the combined format, whose
date stands after an address and a user name of varying width, over the
same days, and a log of a few very long lines.

    gen_logs.py lines  OUT --bytes N [--days 30] [--crlf] [--today YYYY-MM-DD]
    gen_logs.py access OUT --bytes N [--days 30] [--today YYYY-MM-DD]
    gen_logs.py long   OUT --line-bytes N [--count 6] [--crlf] [--today ...]

The content is drawn from a fixed seed, so the same arguments give the same
bytes. Lines average about 107 bytes in the application log, about 150 in
the access log.
"""

import argparse
import datetime
import random
import sys

LEVELS = [b"INFO ", b"INFO ", b"INFO ", b"INFO ", b"DEBUG", b"DEBUG", b"WARN ", b"ERROR"]
THREADS = [b"main", b"worker-%d" % 1] + [b"worker-%d" % i for i in range(2, 17)] + [
    b"scheduler",
    b"http-nio-8080-exec-%d" % 3,
]
SOURCES = [b"http.Handler", b"db.Pool", b"cache.Lru", b"auth.Tokens", b"jobs.Export", b"mail.Outbox"]
PATHS = [b"/api/v1/items", b"/api/v1/orders", b"/api/v2/search", b"/static/app.js", b"/login"]
VERBS = [b"GET", b"GET", b"GET", b"POST", b"PUT", b"DELETE"]


def messages(rng, count):
    """A pool of message texts of varied length."""
    pool = []
    for _ in range(count):
        kind = rng.randrange(5)
        if kind == 0:
            pool.append(
                b"%s %s/%d %d %dms user=u%d"
                % (
                    rng.choice(VERBS),
                    rng.choice(PATHS),
                    rng.randrange(100000),
                    rng.choice([200, 200, 200, 201, 304, 404, 500]),
                    rng.randrange(1, 900),
                    rng.randrange(10000),
                )
            )
        elif kind == 1:
            pool.append(
                b"pool stats active=%d idle=%d waiting=%d max=%d"
                % (rng.randrange(64), rng.randrange(64), rng.randrange(8), 64)
            )
        elif kind == 2:
            pool.append(
                b"cache hit ratio %d.%02d%% after %d lookups, evicted %d entries"
                % (rng.randrange(100), rng.randrange(100), rng.randrange(10**6), rng.randrange(5000))
            )
        elif kind == 3:
            pool.append(
                b"session %08x refreshed token for client '%s' scope=read,write"
                % (rng.randrange(1 << 32), rng.choice([b"web", b"mobile-app", b"batch-exporter"]))
            )
        else:
            pool.append(
                b"job step %d of %d done: %d records written to export_%d.csv (%d KiB)"
                % (
                    rng.randrange(1, 20),
                    20,
                    rng.randrange(10**5),
                    rng.randrange(1000),
                    rng.randrange(1, 5000),
                )
            )
    return pool


def day_list(today, days):
    return [today - datetime.timedelta(days=days - 1 - i) for i in range(days)]


def write_lines(out, total_bytes, days, crlf, today):
    """About `total_bytes` bytes of dated lines over `days` days ending
    `today`, in time order."""
    rng = random.Random(4711)
    pool = messages(rng, 4096)
    heads = [
        b" %s [%s] %s - " % (level, thread, source)
        for level in LEVELS
        for thread in THREADS
        for source in SOURCES
    ]
    end = b"\r\n" if crlf else b"\n"
    # The mean line length, from a sample, gives the number of lines a day.
    sample = rng.choices(heads, k=4096)
    mean = 24 + len(end) + sum(len(h) + len(t) for h, t in zip(sample, rng.choices(pool, k=4096))) / 4096
    per_day = max(1, round(total_bytes / mean / days))
    written = 0
    for day in day_list(today, days):
        stamp_day = day.strftime("%Y-%m-%d ").encode()
        # Milliseconds of the day, sorted, for per_day lines.
        millis = sorted(rng.randrange(86400000) for _ in range(per_day))
        heads_today = rng.choices(heads, k=per_day)
        texts_today = rng.choices(pool, k=per_day)
        chunk = []
        for ms, head, text in zip(millis, heads_today, texts_today):
            s, ms3 = divmod(ms, 1000)
            h, rest = divmod(s, 3600)
            m, sec = divmod(rest, 60)
            chunk.append(b"%s%02d:%02d:%02d.%03d%s%s%s" % (stamp_day, h, m, sec, ms3, head, text, end))
            if len(chunk) == 65536:
                data = b"".join(chunk)
                out.write(data)
                written += len(data)
                chunk.clear()
        data = b"".join(chunk)
        out.write(data)
        written += len(data)
    return written


MONTHS = [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun", b"Jul", b"Aug", b"Sep", b"Oct",
          b"Nov", b"Dec"]
AGENTS = [
    b"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
    b"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)",
    b"curl/8.5.0",
    b"Prometheus/2.51.0",
    b"Go-http-client/1.1",
]
REFERERS = [b"-", b"-", b"https://example.org/", b"https://example.org/search?q=logs"]


def addresses(rng, count):
    """Client addresses of varying width: IPv4 and IPv6."""
    pool = []
    for _ in range(count):
        if rng.randrange(3):
            pool.append(b"%d.%d.%d.%d" % tuple(rng.randrange(256) for _ in range(4)))
        else:
            groups = rng.randrange(1, 6)
            pool.append(b"2001:db8::" + b":".join(b"%x" % rng.randrange(65536)
                                                  for _ in range(groups)))
    return pool


def write_access(out, total_bytes, days, today):
    """About `total_bytes` bytes of access log lines in the combined format
    over `days` days ending `today`, in time order."""
    rng = random.Random(2026)
    clients = addresses(rng, 4096)
    users = [b"-"] * 12 + [b"alice", b"bob", b"bartholomew", b"svc-backup", b"x"]
    requests = [b'"%s %s/%d HTTP/1.1" %d %d' % (rng.choice(VERBS), rng.choice(PATHS),
                                                rng.randrange(100000),
                                                rng.choice([200, 200, 200, 301, 304, 404, 500]),
                                                rng.randrange(50000))
                for _ in range(4096)]
    tails = [b' "%s" "%s"' % (r, a) for r in REFERERS for a in AGENTS]
    sample = [len(c) + len(u) + len(q) + len(t) + 38 for c, u, q, t in
              zip(rng.choices(clients, k=4096), rng.choices(users, k=4096),
                  rng.choices(requests, k=4096), rng.choices(tails, k=4096))]
    per_day = max(1, round(total_bytes / (sum(sample) / len(sample)) / days))
    for day in day_list(today, days):
        stamp_day = b"%02d/%s/%d" % (day.day, MONTHS[day.month - 1], day.year)
        seconds = sorted(rng.randrange(86400) for _ in range(per_day))
        chunk = []
        for s in seconds:
            h, rest = divmod(s, 3600)
            m, sec = divmod(rest, 60)
            chunk.append(b"%s - %s [%s:%02d:%02d:%02d +0000] %s%s\n"
                         % (rng.choice(clients), rng.choice(users), stamp_day, h, m, sec,
                            rng.choice(requests), rng.choice(tails)))
            if len(chunk) == 65536:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))


def write_long(out, line_bytes, count, crlf, today):
    """`count` lines of about `line_bytes` bytes each (a JSON-like payload),
    dated on days spread over the last 30 days, the last one today."""
    rng = random.Random(815)
    end = b"\r\n" if crlf else b"\n"
    offsets = [round(29 * (count - 1 - i) / max(1, count - 1)) for i in range(count)]
    unit = b'{"k":"%s","v":[1,2,3,4,5,6,7,8,9],"note":"retry later"},'
    for back in offsets:
        day = today - datetime.timedelta(days=back)
        head = day.strftime("%Y-%m-%d 12:00:00.000 ERROR [main] dump payload=[").encode()
        piece = b"".join(unit % (b"%06d" % rng.randrange(10**6)) for _ in range(1024))
        body_len = max(0, line_bytes - len(head) - 2 - len(end))
        reps, tail = divmod(body_len, len(piece))
        out.write(head)
        for _ in range(reps):
            out.write(piece)
        out.write(piece[:tail])
        out.write(b"]}" + end)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("kind", choices=["lines", "access", "long"])
    parser.add_argument("out")
    parser.add_argument("--bytes", type=int, default=1 << 30)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--line-bytes", type=int, default=50 * 1000 * 1000)
    parser.add_argument("--count", type=int, default=6)
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--today", default=None, help="last day of the log (default: today)")
    args = parser.parse_args()
    today = (
        datetime.date.fromisoformat(args.today) if args.today else datetime.date.today()
    )
    with open(args.out, "wb", buffering=1 << 20) as out:
        if args.kind == "lines":
            write_lines(out, args.bytes, args.days, args.crlf, today)
        elif args.kind == "access":
            write_access(out, args.bytes, args.days, today)
        else:
            write_long(out, args.line_bytes, args.count, args.crlf, today)
    return 0


if __name__ == "__main__":
    sys.exit(main())
