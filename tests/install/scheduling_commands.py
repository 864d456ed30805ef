"""The scheduling examples do what their remarks promise: the cron line and
the command of the systemd service run the program on the configuration
with --quiet and --strict, so that a clean run prints nothing (cron mails
nothing), a run in which an entry failed or that ended early prints what
needs a person (cron mails it; the service passes it on to the journal),
and the service fails with status 3 for a failed entry and with the
program's status for a run that ended early."""

import os
import re
import shlex
import tempfile

from support import Checks, harness, parse_args, run

LOG = b"one\ntwo\nthree\n"
CASES = [
    # name, configuration (None: no such file), exit status, clean?
    ("a clean run", b"app.log,no,ByLines,\"\",2\n", 0, True),
    ("a run with a failed entry", b"app.log,no,ByLines,\"\",2\nnone.log,no,ByLines,\"\",2\n", 3, False),
    ("a configuration with no entry", b"remark\n", 0, True),
    ("a configuration whose every entry is rejected", b"app.log,no,ByWeeks,\"\",2\n", 3, False),
    ("a missing configuration", None, 2, False),
    ("a bad date pattern", b"app.log,no,ByLines,\"%q\",2\n", 4, False),
]


def scratch(tmp, config):
    os.makedirs(os.path.join(tmp, "run"), exist_ok=True)
    with open(os.path.join(tmp, "app.log"), "wb") as f:
        f.write(LOG)
    cfg = os.path.join(tmp, "stoppel.cfg")
    if config is not None:
        with open(cfg, "wb") as f:
            f.write(config)
    elif os.path.exists(cfg):
        os.remove(cfg)
    return cfg


def quiet_report(stoppel, tmp, cfg):
    """What the program prints with --quiet: nothing for a clean run."""
    return harness.run_program(stoppel, ["--quiet", cfg], tmp).stdout


def check_cron(checks, opts):
    with open(os.path.join(opts.source, "examples", "stoppel.cron")) as f:
        lines = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    env_lines = dict(l.split("=", 1) for l in lines if re.match(r"^[A-Z]+=", l))
    jobs = [l for l in lines if not re.match(r"^[A-Z]+=", l)]
    if not checks.check(len(jobs) == 1, "the cron file holds one job line", "\n".join(jobs)):
        return
    fields = jobs[0].split(None, 6)
    checks.check(len(fields) == 7 and fields[:2] == ["30", "3"] and fields[5] == "root",
                 "the job runs at 03:30 as root (the /etc/cron.d form, with a user)", jobs[0])
    command = fields[6]
    checks.check("%" not in command, "the command holds no % (cron would make it a line end)")
    checks.check("/usr/local/bin" in env_lines.get("PATH", "").split(":"),
                 "PATH holds /usr/local/bin, where cmake --install puts the program")
    for name, config, _status, clean in CASES:
        with tempfile.TemporaryDirectory(prefix="stoppel-cron-") as tmp:
            cfg = scratch(tmp, config)
            cmd = command.replace("/etc/stoppel.cfg", cfg)
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(opts.stoppel)) + ":" +
                       env_lines.get("PATH", "/usr/bin:/bin"), TZ="UTC")
            proc = run([env_lines.get("SHELL", "/bin/sh"), "-c", cmd], cwd=tmp, env=env)
            scratch(tmp, config)  # the same logs again for a direct run
            expected = quiet_report(opts.stoppel, tmp, cfg)
            checks.check(clean == (expected == b""),
                         f"cron, {name}: the quiet report is " + ("empty" if clean else "not empty"),
                         repr(expected))
            checks.same(f"cron, {name}: " + ("nothing to mail" if clean else "the report is mailed as written"),
                        expected, proc.stdout)


def exec_starts(opts):
    with open(os.path.join(opts.source, "examples", "stoppel.service")) as f:
        text = f.read()
    service = text.split("[Service]", 1)[1]
    values = {}
    commands = []
    for line in service.splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            if key == "ExecStart":
                commands.append(value)
            values[key] = value
    return values, commands


def check_service(checks, opts):
    values, commands = exec_starts(opts)
    checks.check(values.get("Type") == "oneshot", "the service is a oneshot unit")
    checks.check(len(commands) == 1 and all("%" not in c and "$" not in c for c in commands),
                 "one command, with no % and no $, which systemd would expand", "\n".join(commands))
    for name, config, status, _clean in CASES:
        with tempfile.TemporaryDirectory(prefix="stoppel-unit-") as tmp:
            cfg = scratch(tmp, config)
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(opts.stoppel)) + ":/usr/bin:/bin",
                       TZ="UTC")
            argv = [a.replace("/etc/stoppel.cfg", cfg) for a in shlex.split(commands[0])]
            proc = run(argv, cwd=tmp, env=env)
            scratch(tmp, config)
            report = quiet_report(opts.stoppel, tmp, cfg)
            checks.same(f"service, {name}: the journal gets the quiet report as written", report,
                        proc.stdout)
            what = "succeeds" if status == 0 else f"fails with status {status}"
            checks.check(proc.returncode == status, f"service, {name}: the unit {what}",
                         f"status {proc.returncode}")


def main():
    opts = parse_args()
    checks = Checks()
    check_cron(checks, opts)
    check_service(checks, opts)
    checks.finish()


if __name__ == "__main__":
    main()
