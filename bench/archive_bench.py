#!/usr/bin/env python3
"""Times a ByBytes trim that keeps 10 % of a log and archives the cut 90 %
(archive=...zst and archive=...gz) against what such a trim costs at least:
the floor (reading the log once with cat, writing the kept part with cat),
the cut (the file system cutting a fresh copy of the log to the kept
length) and compressing the cut part alone with `zstd -3` or `gzip -6`
into a new file. Prints the median times, the ratio to that sum and the
program's peak resident memory (GNU time).

  bench/archive_bench.py --stoppel build-bench/stoppel --dir /var/tmp/x --size 256M
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import fresh_copy, human, parse_size, settle, timed  # noqa: E402

FORMS = {".zst": ["zstd", "-3", "-q", "-c"], ".gz": ["gzip", "-6", "-c"]}


def generate(path, size):
    """Log lines of a service, each different (a counter, a pseudo-random
    request id), about 120 bytes."""
    n = 0
    with open(path, "wb") as f:
        written = 0
        seed = 12345
        while written < size:
            lines = []
            for _ in range(10000):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                n += 1
                lines.append(b"2026-03-15 10:%02d:%02d,%03d INFO  [worker-%d] request %08x "
                             b"served in %d ms, %d bytes, status 200\n"
                             % (n // 60 % 60, n % 60, n % 1000, seed % 16, seed, seed % 997,
                                seed % 65536))
            block = b"".join(lines)
            f.write(block)
            written += len(block)
    fresh_copy(path, path + ".tmp")
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--stoppel", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--size", type=parse_size, default=256 << 20)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    source = os.path.join(args.dir, "source.log")
    if not os.path.exists(source) or os.path.getsize(source) < args.size:
        generate(source, args.size)
    size = os.path.getsize(source)
    keep = size // 10
    scratch = os.path.join(args.dir, "stderr.txt")
    log = os.path.join(args.dir, "app.log")
    config = os.path.join(args.dir, "bench.cfg")
    print("log %s (%d bytes), keeping %d bytes, %d rounds" % (human(size), size, keep,
                                                              args.rounds))
    for form, compressor in FORMS.items():
        archive = os.path.join(args.dir, "app.log.old" + form)
        with open(config, "w") as f:
            f.write('%s,no,ByBytes,"",%d,archive=%s\n' % (log, keep, archive))
        prog, rss, floor, cut, pack = [], [], [], [], []
        for _ in range(args.rounds):
            for path in (archive,):
                if os.path.exists(path):
                    os.remove(path)
            fresh_copy(source, log)
            settle()
            run = timed([args.stoppel, config], scratch)
            if run.rc != 0:
                sys.exit("the program failed: %s" % run.stderr.decode())
            prog.append(run.seconds)
            rss.append(run.rss_kib)
            kept = os.path.getsize(log)
            settle()
            # The floor: the log read once, the kept part written.
            out = os.path.join(args.dir, "floor.out")
            read = timed(["sh", "-c", 'cat "$1" > /dev/null', "sh", source], scratch)
            write = timed(["sh", "-c", 'cat "$1" > "$2"', "sh", log, out], scratch)
            floor.append(read.seconds + write.seconds)
            os.remove(out)
            settle()
            # The cut: a fresh copy cut to the kept length.
            copy = os.path.join(args.dir, "cut.log")
            fresh_copy(source, copy)
            settle()
            cut.append(timed(["truncate", "-s", str(kept), copy], scratch).seconds)
            os.remove(copy)
            # The cut part alone (the log's first size - kept bytes, the
            # bytes the program cut), compressed into a new file and synced.
            with open(source, "rb") as src, open(copy + ".part", "wb") as part:
                left = size - kept
                while left > 0:
                    block = src.read(min(left, 1 << 20))
                    part.write(block)
                    left -= len(block)
            fresh_copy(copy + ".part", copy + ".part2")
            os.replace(copy + ".part2", copy + ".part")
            settle()
            packed = os.path.join(args.dir, "packed" + form)
            pack.append(timed(["sh", "-c", 'in=$1; out=$2; shift 2; "$@" < "$in" > "$out" && '
                               'sync "$out"', "sh", copy + ".part", packed] + compressor,
                              scratch).seconds)
            for path in (packed, copy + ".part"):
                os.remove(path)
            settle()
        m = statistics.median
        bound = m(floor) + m(cut) + m(pack)
        print("  %-4s program %7.3fs  floor %6.3fs  cut %6.3fs  %-9s %6.3fs  sum %7.3fs  "
              "ratio %4.2f  peak %5.1f MiB  archive %s"
              % (form, m(prog), m(floor), m(cut), " ".join(compressor[:2]), m(pack), bound,
                 m(prog) / bound, max(rss) / 1024, human(os.path.getsize(archive))))
        os.remove(archive)
    for path in (log, config, scratch, scratch + ".rss"):
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
