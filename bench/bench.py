#!/usr/bin/env python3
"""Times the program against the shell pipelines a user would write for the
same job, on fresh copies of generated logs. Run through bench/run.sh.

For every case (a kind of trimming on one log) and every round it makes two
fresh copies of the log, written to disk before the clock starts, and runs
the program on one and the alternative on the other, in alternating order.
It prints the median times, their ratio, the floor plus the cut (reading the
log once with cat, writing the kept part with cat, and the file system
cutting a fresh copy of the log to the kept length), the CPU time of
`wc -l` on the same log as a yardstick for the program's CPU time, and the
peak resident memory of each run as GNU time reports it.
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"
DATE_PATTERN = "%Yxx-%m-%d"  # "2026-03-15 ...": year at column 0, month 5, day 8
# The access log: "203.0.113.9 - alice [15/Mar/2026:...": the date after "[".
ACCESS_PATTERN = "%*[%d/%Mx/%Yxx"
MIB = 1 << 20


def parse_size(text):
    m = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*([kKmMgG]?)(?:i?B)?\s*", text)
    if not m:
        raise argparse.ArgumentTypeError("not a size: %r (say 64M or 1G)" % text)
    factor = {"": 1, "k": 1 << 10, "m": 1 << 20, "g": 1 << 30}[m.group(2).lower()]
    return int(float(m.group(1)) * factor)


def human(n):
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= size:
            return "%.1f %s" % (n / size, unit)
    return "%d B" % n


def sync_file(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def fresh_copy(src, dst):
    """A copy of src at dst whose data is on disk and clean in the page cache,
    so that no write-back of the copy is charged to the run that follows."""
    if os.path.exists(dst):
        os.remove(dst)
    shutil.copyfile(src, dst)
    sync_file(dst)


class Run:
    def __init__(self, seconds, rss_kib, user, cpu, rc, stderr):
        self.seconds = seconds
        self.rss_kib = rss_kib
        self.user = user  # user seconds
        self.cpu = cpu  # user + system seconds
        self.rc = rc
        self.stderr = stderr


def timed(argv, scratch_file, stdout=subprocess.DEVNULL, env=None):
    """Runs argv under GNU time: wall time; peak RSS as GNU time reports it
    (a small process, so a child forked from it starts small); CPU time to
    the microsecond from the kernel (wait4 on GNU time counts it and its
    child, which GNU time adds about a millisecond to); exit code and
    standard error."""
    with open(scratch_file, "w+b") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(
            [GNU_TIME, "-f", "%M", "-o", scratch_file + ".rss"] + argv,
            stdout=stdout,
            stderr=err,
            env=env,
        )
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        stderr = err.read()
    with open(scratch_file + ".rss") as f:
        lines = [l for l in f.read().split("\n") if l.strip()]
    # GNU time writes "Command exited with non-zero status N" before its line.
    try:
        rss = int(lines[-1].split()[0])
    except (IndexError, ValueError):
        rss = -1
    user = usage.ru_utime
    return Run(elapsed, rss, user, user + usage.ru_stime, proc.returncode, stderr)


def settle():
    """Writes back whatever the last run left dirty, outside the clock."""
    os.sync()


class Log:
    def __init__(self, name, path, description):
        self.name = name
        self.path = path
        self.description = description
        self.size = os.path.getsize(path)
        self.lines = count_lines(path)


def count_lines(path):
    n = 0
    last = b"\n"
    with open(path, "rb") as f:
        while True:
            block = f.read(4 * MIB)
            if not block:
                break
            n += block.count(b"\n")
            last = block[-1:]
    return n + (0 if last == b"\n" else 1)


def generate(args, today):
    """Generates the logs, or reuses those of an earlier run with the same
    parameters and the same today."""
    os.makedirs(args.dir, exist_ok=True)
    long_bytes = args.long_line or max(MIB, min(50 * 1000 * 1000, args.size * 50 // 1024))
    stamp = "size=%d long=%d today=%s v3\n" % (args.size, long_bytes, today.isoformat())
    stamp_path = os.path.join(args.dir, "logs.stamp")
    names = {
        "lf": "src-lf.log",
        "crlf": "src-crlf.log",
        "long": "src-long.log",
        "lf-quarter": "src-lf-quarter.log",
        "access": "src-access.log",
    }
    paths = {k: os.path.join(args.dir, v) for k, v in names.items()}
    reuse = os.path.exists(stamp_path) and open(stamp_path).read() == stamp
    reuse = reuse and all(os.path.exists(p) for p in paths.values())
    if not reuse:
        if os.path.exists(stamp_path):
            os.remove(stamp_path)
        gen = [sys.executable, os.path.join(HERE, "gen_logs.py")]
        iso = ["--today", today.isoformat()]
        print("Generating logs in %s ..." % args.dir, flush=True)
        subprocess.run(gen + ["lines", paths["lf"], "--bytes", str(args.size)] + iso, check=True)
        subprocess.run(
            gen + ["lines", paths["crlf"], "--bytes", str(args.size), "--crlf"] + iso, check=True
        )
        subprocess.run(
            gen + ["access", paths["access"], "--bytes", str(args.size)] + iso, check=True
        )
        subprocess.run(
            gen + ["long", paths["long"], "--line-bytes", str(long_bytes), "--count", "6"] + iso,
            check=True,
        )
        # The last quarter of the LF log, from a line start: the same kept
        # part with less to cut.
        with open(paths["lf"], "rb") as src, open(paths["lf-quarter"], "wb") as dst:
            size = os.path.getsize(paths["lf"])
            src.seek(size - size // 4)
            src.readline()
            shutil.copyfileobj(src, dst, 4 * MIB)
        for p in paths.values():
            sync_file(p)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    logs = {
        "lf": Log("lf", paths["lf"], "dated lines, LF"),
        "crlf": Log("crlf", paths["crlf"], "dated lines, CR LF"),
        "long": Log("long", paths["long"], "6 lines of %s, LF" % human(long_bytes)),
        "lf-quarter": Log("lf-quarter", paths["lf-quarter"], "last quarter of the LF log"),
        "access": Log("access", paths["access"], "access log (combined), LF"),
    }
    return logs


class Case:
    def __init__(self, name, kind, log, number, alternative, alt_name, compare,
                 pattern=DATE_PATTERN):
        self.name = name
        self.pattern = pattern
        self.kind = kind
        self.log = log
        self.number = number
        self.alternative = alternative  # shell text; $1 the log, $2 a temp file
        self.alt_name = alt_name
        self.compare = compare  # "lines": the same bytes; "tail": a suffix of the line kept
        self.prog = []
        self.prog_cpu = []
        self.prog_user = []
        self.alt = []
        self.floor = []
        self.prog_rss = []
        self.alt_rss = []
        self.cut = []  # the file system cutting a fresh copy to the kept length
        self.wc_cpu = []  # CPU time of wc -l on the log
        self.nosync = []  # breakdown: the program with syncs that return at once
        self.base = []  # --baseline: another build of the program, in the same rounds
        self.kept = 0
        self.checked = None


def make_cases(logs, today, selected):
    cut_day = (today - datetime.timedelta(days=6)).isoformat()  # the oldest day kept
    awk = "LC_ALL=C awk -v c=%s 'substr($0, 1, 10) >= c' \"$1\" > \"$2\"" % cut_day
    cases = []
    for key in ("lf", "crlf", "long"):
        log = logs[key]
        keep_lines = max(1, log.lines // 10)
        keep_bytes = max(1, log.size // 10)
        cases.append(
            Case(
                "ByLines %s" % key,
                "ByLines",
                log,
                keep_lines,
                'tail -n %d "$1" > "$2" && cat "$2" > "$1" && rm "$2"' % keep_lines,
                "tail -n",
                "lines",
            )
        )
        cases.append(
            Case(
                "ByBytes %s" % key,
                "ByBytes",
                log,
                keep_bytes,
                'tail -c %d "$1" > "$2" && cat "$2" > "$1" && rm "$2"' % keep_bytes,
                "tail -c",
                "tail",
            )
        )
        cases.append(
            Case(
                "ByDate %s" % key,
                "ByDate",
                log,
                7,
                awk + ' && cat "$2" > "$1" && rm "$2"',
                "awk",
                "lines",
            )
        )
    # The date after an anchor: every line's date is read where it stands.
    # awk reads it after the first "[" and compares it as YYYYMMDD.
    access_awk = (
        "LC_ALL=C awk -v c=%s 'BEGIN { split(\"Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec\", m)"
        "; for (i = 1; i <= 12; i++) n[m[i]] = sprintf(\"%%02d\", i) }"
        " { s = substr($0, index($0, \"[\") + 1, 11);"
        " if (substr(s, 8, 4) n[substr(s, 4, 3)] substr(s, 1, 2) >= c) print }' \"$1\" > \"$2\""
        % cut_day.replace("-", "")
    )
    cases.append(
        Case(
            "ByDate access",
            "ByDate",
            logs["access"],
            7,
            access_awk + ' && cat "$2" > "$1" && rm "$2"',
            "awk",
            "lines",
            pattern=ACCESS_PATTERN,
        )
    )
    # The same number of bytes kept from a log a quarter the size.
    keep_bytes = max(1, logs["lf"].size // 10)
    cases.append(
        Case(
            "ByBytes lf-quarter",
            "ByBytes",
            logs["lf-quarter"],
            keep_bytes,
            'tail -c %d "$1" > "$2" && cat "$2" > "$1" && rm "$2"' % keep_bytes,
            "tail -c",
            "tail",
        )
    )
    if selected:
        cases = [c for c in cases if any(s in c.name for s in selected)]
    return cases


def run_program(case, stoppel, work, scratch_file, env=None):
    cfg = os.path.join(os.path.dirname(work), "bench.cfg")
    with open(cfg, "w") as f:
        f.write('%s,yes,%s,"%s",%d\n' % (work, case.kind, case.pattern, case.number))
    with open(os.devnull, "wb") as out:
        run = timed([stoppel, cfg], scratch_file, stdout=out, env=env)
    if run.rc != 0:
        sys.exit("the program failed (exit %d) in case %s" % (run.rc, case.name))
    return run


def check_output(case, prog_path, alt_path):
    """The program's result against the alternative's, byte for byte: the
    same bytes for lines and dates; for bytes, tail -c keeps exactly N bytes
    and the program keeps the whole line the cut falls into, so the
    program's result is the alternative's with at most one line's start in
    front of it (and no line feed in that start)."""
    with open(prog_path, "rb") as f:
        prog = f.read()
    with open(alt_path, "rb") as f:
        alt = f.read()
    if case.compare == "lines":
        return prog == alt
    if not prog.endswith(alt):
        return False
    head = prog[:len(prog) - len(alt)]
    return b"\n" not in head


def run_case(case, args, round_no):
    work_dir = os.path.join(args.dir, "work")
    os.makedirs(work_dir, exist_ok=True)
    prog_log = os.path.join(work_dir, "prog.log")
    alt_log = os.path.join(work_dir, "alt.log")
    alt_tmp = os.path.join(work_dir, "alt.tmp")
    scratch_file = os.path.join(work_dir, "stderr.txt")

    def program():
        fresh_copy(case.log.path, prog_log)
        settle()
        run = run_program(case, args.stoppel, prog_log, scratch_file)
        case.prog.append(run.seconds)
        case.prog_cpu.append(run.cpu)
        case.prog_user.append(run.user)
        case.prog_rss.append(run.rss_kib)
        case.kept = os.path.getsize(prog_log)
        settle()

    def alternative():
        fresh_copy(case.log.path, alt_log)
        settle()
        run = timed(["sh", "-c", case.alternative, "sh", alt_log, alt_tmp], scratch_file)
        if run.rc != 0:
            sys.exit("the alternative failed in case %s: %s" % (case.name, run.stderr.decode()))
        case.alt.append(run.seconds)
        case.alt_rss.append(run.rss_kib)
        settle()

    def floor():
        # Reading the log once, plus writing what the program kept.
        out = os.path.join(work_dir, "floor.out")
        if os.path.exists(out):
            os.remove(out)
        settle()
        read = timed(["sh", "-c", 'cat "$1" > /dev/null', "sh", case.log.path], scratch_file)
        write = timed(["sh", "-c", 'cat "$1" > "$2"', "sh", prog_log, out], scratch_file)
        case.floor.append(read.seconds + write.seconds)
        os.remove(out)
        settle()

    def cut():
        # The file system alone cutting a fresh copy to the kept length.
        copy = os.path.join(work_dir, "cut.log")
        fresh_copy(case.log.path, copy)
        settle()
        case.cut.append(timed(["truncate", "-s", str(case.kept), copy], scratch_file).seconds)
        os.remove(copy)
        settle()

    def wc():
        # The yardstick for CPU time: counting the lines of the same log.
        run = timed(["wc", "-l", case.log.path], scratch_file)
        case.wc_cpu.append(run.cpu)

    def breakdown():
        # The program once more with syncs that return at once.
        copy = os.path.join(work_dir, "nosync.log")
        fresh_copy(case.log.path, copy)
        settle()
        env = dict(os.environ, LD_PRELOAD=args.nosync_lib)
        case.nosync.append(run_program(case, args.stoppel, copy, scratch_file, env=env).seconds)
        os.remove(copy)
        settle()

    def baseline():
        copy = os.path.join(work_dir, "base.log")
        fresh_copy(case.log.path, copy)
        settle()
        case.base.append(run_program(case, args.baseline, copy, scratch_file).seconds)
        os.remove(copy)
        settle()

    if round_no % 2 == 0:
        program()
        alternative()
        if args.baseline:
            baseline()
    else:
        if args.baseline:
            baseline()
        alternative()
        program()
    floor()
    cut()
    wc()
    if args.nosync_lib:
        breakdown()
    if round_no == 0 and not args.no_check:
        case.checked = check_output(case, prog_log, alt_log)
    for p in (prog_log, alt_log):
        os.remove(p)


def med(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b > 0 else float("nan")


def floor_cut(case):
    """What any in-place trim pays at least: the floor plus the file
    system's cut."""
    return med(case.floor) + med(case.cut)


def machine():
    """A line about the machine, in general words."""
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    return "%d cores (%s), %.0f GiB RAM" % (os.cpu_count() or 0, model, mem / (1 << 30))


def file_system(path):
    best, kind, options = "", "?", ""
    try:
        with open("/proc/mounts") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 4 and path.startswith(parts[1]) and len(parts[1]) > len(best):
                    best, kind, options = parts[1], parts[2], parts[3]
    except OSError:
        pass
    return "%s%s" % (kind, " with online discard" if "discard" in options.split(",") else "")


def load():
    return "%.1f" % os.getloadavg()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--stoppel", required=True)
    parser.add_argument("--dir", required=True, help="scratch directory for the logs")
    parser.add_argument("--size", type=parse_size, default=1 << 30)
    parser.add_argument("--long-line", type=parse_size, default=0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cases", default="", help="comma-separated parts of case names")
    parser.add_argument("--nosync-lib", default="", help="breakdown: the no-sync preload library")
    parser.add_argument("--baseline", default="", help="another build to time in the same rounds")
    parser.add_argument("--no-check", action="store_true")
    parser.add_argument("--keep-logs", action="store_true")
    args = parser.parse_args()
    args.stoppel = os.path.abspath(args.stoppel)
    args.dir = os.path.abspath(args.dir)
    if args.nosync_lib:
        args.nosync_lib = os.path.abspath(args.nosync_lib)
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
    today = datetime.date.today()

    try:
        run_all(args, today)
    finally:
        cleanup(args)
    return 0


def cleanup(args):
    """Removes what the benchmark made, and only that."""
    shutil.rmtree(os.path.join(args.dir, "work"), ignore_errors=True)
    if args.keep_logs or not os.path.isdir(args.dir):
        return
    for name in os.listdir(args.dir):
        if name == "logs.stamp" or (name.startswith("src-") and name.endswith(".log")):
            os.remove(os.path.join(args.dir, name))
    try:
        os.rmdir(args.dir)
    except OSError:
        pass


def run_all(args, today):
    logs = generate(args, today)
    selected = [s.strip() for s in args.cases.split(",") if s.strip()]
    cases = make_cases(logs, today, selected)

    print("Machine: %s; logs on %s; load average %s at the start" % (machine(), file_system(args.dir), load()))
    print("Logs (dated up to today, %s):" % today.isoformat())
    for log in logs.values():
        print("  %-10s %-32s %10s %11d lines" % (log.name, log.description, human(log.size), log.lines))
    awk = os.path.realpath(shutil.which("awk") or "awk")
    print("Rounds: %d; awk is %s" % (args.rounds, awk))
    print(flush=True)

    for case in cases:
        for r in range(args.rounds):
            run_case(case, args, r)
        print(
            "  %-20s program %7.3fs  %-7s %7.3fs  floor+cut %7.3fs"
            % (case.name, med(case.prog), case.alt_name, med(case.alt), floor_cut(case)),
            flush=True,
        )
    end_load = load()

    print()
    header = "%-19s %8s %7s %7s %8s %7s %7s %9s %8s %8s %6s %10s %9s %9s  %s" % (
        "case", "program", "(cpu)", "wc cpu", "altern.", "floor", "cut", "floor+cut",
        "prog/alt", "prog/f+c", "cpu/wc", "kept", "RSS prog", "RSS alt", "check",
    )
    print(header)
    print("-" * len(header))
    for c in cases:
        p, a = med(c.prog), med(c.alt)
        check = {None: "-", True: "same", False: "DIFFERENT"}[c.checked]
        print(
            "%-19s %7.3fs %6.3fs %6.3fs %7.3fs %6.3fs %6.3fs %8.3fs %8.2f %8.2f %6.2f %10s"
            " %5.1f MiB %5.1f MiB  %s (%s)"
            % (
                c.name, p, med(c.prog_cpu), med(c.wc_cpu), a, med(c.floor), med(c.cut),
                floor_cut(c), p / a, p / floor_cut(c), ratio(med(c.prog_cpu), med(c.wc_cpu)),
                human(c.kept), max(c.prog_rss) / 1024, max(c.alt_rss) / 1024, check, c.alt_name,
            )
        )
    if args.baseline:
        print()
        print("Against the baseline %s, timed in the same rounds, before" % args.baseline)
        print("and after the program in turn: medians, and the median of the per-round ratios.")
        print("%-19s %8s %9s %8s" % ("case", "program", "baseline", "ratio"))
        for c in cases:
            ratios = [p / b for p, b in zip(c.prog, c.base)]
            print("%-19s %7.3fs %8.3fs %8.2f" % (c.name, med(c.prog), med(c.base), med(ratios)))
    if args.nosync_lib:
        print()
        print("Breakdown (medians): the program with fsync/fdatasync made to return at once;")
        print("'syncs' is the difference, the time the program waits for its syncs.")
        print("%-19s %8s %9s %8s" % ("case", "program", "no sync", "syncs"))
        for c in cases:
            p, n = med(c.prog), med(c.nosync)
            print("%-19s %7.3fs %8.3fs %7.3fs" % (c.name, p, n, p - n))
    print()
    print("Times are medians of %d rounds (program: wall time, and its CPU time, user" % args.rounds)
    print("plus system, in parentheses); RSS is the largest of the rounds. Load average")
    print("at the end: %s." % end_load)
    print("floor = cat LOG > /dev/null, plus writing the kept part to a new file;")
    print("cut = truncate -s KEPT on a fresh copy of the log (the file system freeing")
    print("the cut blocks, which every in-place trim pays); wc cpu = the CPU time of")
    print("wc -l LOG in the same round.")
    print("'check' compares the program's result with the alternative's byte for")
    print("byte (tail -c keeps exactly N bytes, the program keeps whole lines, so")
    print("there the program's result is the alternative's with the start of the")
    print("line the cut falls into in front of it). The program also syncs")
    print("the new content of the log to disk before the old rest goes (and the work")
    print("file first, where the overwrite reaches the bytes it was made from); the")
    print("alternatives do not sync.")

    print()
    print("Targets:")
    by = {c.name: c for c in cases}

    def verdict(ok):
        return "met" if ok else "NOT MET"

    for key in ("lf", "crlf", "long"):
        c = by.get("ByLines %s" % key)
        if c:
            r_f, r_a = med(c.prog) / floor_cut(c), med(c.prog) / med(c.alt)
            r_c = ratio(med(c.prog_cpu), med(c.wc_cpu))
            print("  ByLines %-5s <= tail -n: %5.2f %-8s  <= 1.25 x floor+cut: %5.2f %-8s"
                  "  CPU <= 2 x wc -l: %5.2f %s"
                  % (key, r_a, verdict(r_a <= 1.0), r_f, verdict(r_f <= 1.25), r_c,
                     verdict(r_c <= 2.0)))
    for key in ("lf", "crlf", "long"):
        c = by.get("ByBytes %s" % key)
        if c:
            r_f, r_a = med(c.prog) / floor_cut(c), med(c.prog) / med(c.alt)
            print("  ByBytes %-5s <= tail -c: %5.2f %-8s  <= 1.25 x floor+cut: %5.2f %s"
                  % (key, r_a, verdict(r_a <= 1.0), r_f, verdict(r_f <= 1.25)))
    if "ByBytes lf" in by and "ByBytes lf-quarter" in by:
        full, quarter = by["ByBytes lf"], by["ByBytes lf-quarter"]
        # What the program adds to the file system's cut, which grows with
        # the part cut whoever cuts.
        own_full, own_quarter = med(full.prog) - med(full.cut), med(quarter.prog) - med(quarter.cut)
        grows = own_full / own_quarter if own_quarter > 0 else float("inf")
        print("  ByBytes, same part kept from a log 4 x the size: %.3fs vs %.3fs, of which"
              % (med(full.prog), med(quarter.prog)))
        print("    the file system's cut %.3fs vs %.3fs; the rest %.3fs vs %.3fs:"
              % (med(full.cut), med(quarter.cut), own_full, own_quarter))
        print("    does not grow (<= 1.25 x): %5.2f %s" % (grows, verdict(grows <= 1.25)))
        print("    (CPU user %.3fs vs %.3fs; user and system %.3fs vs %.3fs)"
              % (med(full.prog_user), med(quarter.prog_user), med(full.prog_cpu),
                 med(quarter.prog_cpu)))
    for key in ("lf", "crlf", "long", "access"):
        c = by.get("ByDate %s" % key)
        if c:
            r_f, speedup = med(c.prog) / floor_cut(c), med(c.alt) / med(c.prog)
            r_c = ratio(med(c.prog_cpu), med(c.wc_cpu))
            print("  ByDate  %-5s <= 1.5 x floor+cut: %5.2f %-8s  CPU <= 3 x wc -l: %5.2f %-8s"
                  "  (%.2f x as fast as awk)"
                  % (key, r_f, verdict(r_f <= 1.5), r_c, verdict(r_c <= 3.0), speedup))
    peak = max(max(c.prog_rss) for c in cases) / 1024
    print("  peak RSS of the program <= 16 MiB: %.1f MiB %s" % (peak, verdict(peak <= 16)))


if __name__ == "__main__":
    sys.exit(main())
