"""cmake --install --strip into a scratch prefix: the program lands in bin/,
stripped, the manual page in share/man/man1/, the licence in
share/doc/stoppel/, and the installed program carries out the commented
example configuration (its paths moved into a scratch directory) on logs of
the shapes its remarks describe, on two successive days. The install
manifest names every file installed, and removing the files it names (the
README's uninstall step) leaves none. The build's own manifest, which names
what a person installed, is put back afterwards."""

import os
import shutil
import stat
import tempfile

from support import Checks, harness, need, parse_args, run
from harness import bytes_report, date_report, lf, lines_report, stat_line

DAY1 = "2026-03-15 12:00:00"
DAY2 = "2026-03-16 12:00:00"

# The logs of the example configuration, relative to /var/log.
LOGS = {
    "myapp/access.log": b"GET /a 200\nGET /b 200\nGET /c 404\n",
    "myapp/trace.log": b"trace 1\ntrace 2\n",
    "myapp/app.log": b"2026-02-13 23:59:59 INFO old\n"
                     b"2026-02-14T00:00:01+01:00 INFO kept\n"
                     b"2026-03-15 10:00:01 INFO started\n",
    "myapp/batch.log": b"01.03.26 23:00:00 Auftrag 4710 fertig\n"
                       b"02.03.26 01:00:00 Auftrag 4711 fertig\n"
                       b"15.03.26 10:00:01 Auftrag 4712 fertig\n",
    "remote/router.log": b"Dec 31 23:59:59 router kernel: old year\n"
                         b"Mar  8 10:00:00 router dhcpd: lease renewed\n"
                         b"Mar  9 00:00:01 router kernel: link up\n"
                         b"Mar 15 10:00:01 router kernel: link down\n",
    "myapp/jobs.log": b"14-Jan-2026 10:00 job old\n"
                      b"15-JAN-2026 10:00 job kept\n"
                      b"15-Mar-2026 10:00 job done\n",
    "backup/sicherung.log": b"Sicherungsprotokoll\n"
                            b"Datum: 13.02.2026 02:00 Sicherung gestartet\n"
                            b"  /home gesichert\n"
                            b"\n"
                            b"Datum: 14.02.2026 02:00 Sicherung gestartet\n"
                            b"  /home gesichert\n"
                            b"\n"
                            b"\n"
                            b"Datum: 15.03.2026 02:00 Sicherung gestartet\n"
                            b"  /etc gesichert\n",
    "backup/nightly.log": b"=== 2025-12-15 03:30 nightly run ===\n"
                          b"copied 3 files\n"
                          b"=== 2025-12-16 03:30 nightly run ===\n"
                          b"copied 12 files\n"
                          b"=== 2026-03-15 03:30 nightly run ===\n"
                          b"copied 7 files\n",
}
# What a syslog daemon adds to the router's log between the two runs.
ROUTER_APPEND = b"Mar 16 00:05:00 router kernel: link up\n"

# Per log in the order of the configuration: the statistics and the log's
# bytes after the run, for each day.
DAY1_EXPECT = [
    ("myapp/access.log", lines_report(3, 3, 0, 0), LOGS["myapp/access.log"]),
    ("myapp/trace.log", bytes_report(16, 16, 0, 0), LOGS["myapp/trace.log"]),
    ("myapp/app.log", date_report("13.2.26", "14.2.26", "15.3.26", 1, 3, 33),
     lf("2026-02-14T00:00:01+01:00 INFO kept", "2026-03-15 10:00:01 INFO started")),
    ("myapp/batch.log", date_report("1.3.26", "2.3.26", "15.3.26", 1, 3, 33),
     lf("02.03.26 01:00:00 Auftrag 4711 fertig", "15.03.26 10:00:01 Auftrag 4712 fertig")),
    ("remote/router.log", date_report("31.12.25", "9.3.26", "15.3.26", 2, 4, 50),
     lf("Mar  9 00:00:01 router kernel: link up", "Mar 15 10:00:01 router kernel: link down")),
    ("myapp/jobs.log", date_report("14.1.26", "15.1.26", "15.3.26", 1, 3, 33),
     lf("15-JAN-2026 10:00 job kept", "15-Mar-2026 10:00 job done")),
    ("backup/sicherung.log", date_report("13.2.26", "14.2.26", "15.3.26", 5, 10, 50),
     lf("Datum: 14.02.2026 02:00 Sicherung gestartet", "  /home gesichert", "",
          "Datum: 15.03.2026 02:00 Sicherung gestartet", "  /etc gesichert")),
    ("backup/nightly.log", date_report("15.12.25", "16.12.25", "15.3.26", 2, 6, 33),
     lf("=== 2025-12-16 03:30 nightly run ===", "copied 12 files",
          "=== 2026-03-15 03:30 nightly run ===", "copied 7 files")),
]
DAY2_EXPECT = [
    ("myapp/access.log", lines_report(3, 3, 0, 0), LOGS["myapp/access.log"]),
    ("myapp/trace.log", bytes_report(16, 16, 0, 0), LOGS["myapp/trace.log"]),
    ("myapp/app.log", date_report("14.2.26", "15.2.26", "15.3.26", 1, 2, 50),
     lf("2026-03-15 10:00:01 INFO started")),
    ("myapp/batch.log", date_report("2.3.26", "3.3.26", "15.3.26", 1, 2, 50),
     lf("15.03.26 10:00:01 Auftrag 4712 fertig")),
    ("remote/router.log", date_report("9.3.26", "10.3.26", "16.3.26", 1, 3, 33),
     lf("Mar 15 10:00:01 router kernel: link down", "Mar 16 00:05:00 router kernel: link up")),
    ("myapp/jobs.log", date_report("15.1.26", "16.1.26", "15.3.26", 1, 2, 50),
     lf("15-Mar-2026 10:00 job done")),
    ("backup/sicherung.log", date_report("14.2.26", "15.2.26", "15.3.26", 3, 5, 60),
     lf("Datum: 15.03.2026 02:00 Sicherung gestartet", "  /etc gesichert")),
    ("backup/nightly.log", date_report("16.12.25", "17.12.25", "15.3.26", 2, 4, 50),
     lf("=== 2026-03-15 03:30 nightly run ===", "copied 7 files")),
]


def check_install(checks, opts, prefix):
    proc = run([opts.cmake, "--install", opts.build, "--prefix", prefix, "--strip"])
    checks.check(proc.returncode == 0, "cmake --install --strip into a scratch prefix",
                 proc.stdout.decode() + proc.stderr.decode())
    program = os.path.join(prefix, "bin", "stoppel")
    mode = os.stat(program).st_mode if os.path.isfile(program) else 0
    checks.check(stat.S_ISREG(mode) and mode & stat.S_IXUSR, "bin/stoppel is an executable file")
    if shutil.which("readelf"):
        sections = run(["readelf", "-S", "-W", program]).stdout.decode()
        checks.check(" .text" in sections and " .symtab" not in sections and " .debug_info" not in sections,
                     "and stripped: no symbol table, no debugging information", sections)
    licence = os.path.join(prefix, "share", "doc", "stoppel", "LICENSE")
    with open(os.path.join(opts.source, "LICENSE"), "rb") as f:
        source_licence = f.read()
    checks.same("share/doc/stoppel/LICENSE is the licence",
                source_licence, open(licence, "rb").read() if os.path.isfile(licence) else b"")
    page = os.path.join(prefix, "share", "man", "man1", "stoppel.1")
    with open(os.path.join(opts.source, "man", "stoppel.1"), "rb") as f:
        source_page = f.read()
    installed_page = open(page, "rb").read() if os.path.isfile(page) else b""
    checks.same("share/man/man1/stoppel.1 is the manual page", source_page, installed_page)
    proc = run(["man", "-w", "stoppel"], env=dict(os.environ, MANPATH=os.path.join(prefix, "share", "man")))
    checks.check(proc.stdout.decode().strip() == page, "man finds the page under the prefix",
                 proc.stdout.decode() + proc.stderr.decode())
    return program


def run_day(checks, program, config, logs_dir, day, expect):
    proc = harness.run_program(program, [config], logs_dir, faketime=day)
    out = harness.BANNER
    for rel, report, _after in expect:
        out += harness.announce(os.path.join(logs_dir, rel)) + report
    out += harness.summary(len(expect))
    checks.check(proc.returncode == 0 and not proc.stderr, f"{day}: exit status 0, nothing on stderr",
                 f"status {proc.returncode}, stderr {proc.stderr!r}")
    checks.same(f"{day}: the whole output", out, proc.stdout)
    for rel, _report, after in expect:
        with open(os.path.join(logs_dir, rel), "rb") as f:
            checks.same(f"{day}: {rel} afterwards", after, f.read())
    left = [root for root, _d, names in os.walk(logs_dir) if harness.WORK_FILE in names]
    checks.check(not left, f"{day}: no work file left", str(left))


def installed_files(prefix):
    return sorted(os.path.join(root, name) for root, _dirs, names in os.walk(prefix) for name in names)


def check_manifest(checks, opts, prefix):
    """The manifest names every file installed under the prefix; removing
    them, as the README's uninstall step does, leaves none."""
    with open(os.path.join(opts.build, "install_manifest.txt")) as f:
        listed = sorted(line for line in f.read().splitlines() if line)
    installed = installed_files(prefix)
    checks.check(listed == installed and len(listed) >= 3,
                 "install_manifest.txt names every installed file",
                 f"listed {listed}\ninstalled {installed}")
    proc = run(["xargs", "rm", "--"], input="\n".join(listed).encode())
    left = installed_files(prefix)
    checks.check(proc.returncode == 0 and not left, "removing the files it names leaves none",
                 f"status {proc.returncode}, left {left}\n{proc.stderr.decode()}")


def main():
    opts = parse_args()
    need("faketime", "man")
    checks = Checks()
    manifest = os.path.join(opts.build, "install_manifest.txt")
    with tempfile.TemporaryDirectory(prefix="stoppel-install-") as tmp:
        saved = os.path.join(tmp, "install_manifest.txt")
        if os.path.exists(manifest):
            shutil.copy2(manifest, saved)
        try:
            program = check_install(checks, opts, os.path.join(tmp, "prefix"))
            run_installed(checks, opts, tmp, program)
            check_manifest(checks, opts, os.path.join(tmp, "prefix"))
        finally:
            if os.path.exists(saved):
                shutil.copy2(saved, manifest)
            elif os.path.exists(manifest):
                os.remove(manifest)
    checks.finish()


def run_installed(checks, opts, tmp, program):
    logs_dir = os.path.join(tmp, "log")
    for rel, content in LOGS.items():
        os.makedirs(os.path.dirname(os.path.join(logs_dir, rel)), exist_ok=True)
        with open(os.path.join(logs_dir, rel), "wb") as f:
            f.write(content)
    with open(os.path.join(opts.source, "examples", "stoppel.cfg"), "rb") as f:
        example = f.read()
    config = os.path.join(tmp, "stoppel.cfg")
    with open(config, "wb") as f:
        f.write(example.replace(b"/var/log/", logs_dir.encode() + b"/"))
    entries = [l for l in example.splitlines() if b"," in l]
    checks.check(len(entries) == len(DAY1_EXPECT) and all(
        l.startswith(b"/var/log/" + rel.encode() + b",") for l, (rel, _r, _a) in zip(entries, DAY1_EXPECT)),
        "the example configuration has the entries this test knows, in order",
        b"\n".join(entries).decode())
    run_day(checks, program, config, logs_dir, DAY1, DAY1_EXPECT)
    with open(os.path.join(logs_dir, "remote/router.log"), "ab") as f:
        f.write(ROUTER_APPEND)
    run_day(checks, program, config, logs_dir, DAY2, DAY2_EXPECT)


if __name__ == "__main__":
    main()
