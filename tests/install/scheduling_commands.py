"""The scheduling examples do what their remarks promise: the cron line and
the commands of the systemd service run the program on the configuration,
pass its report on as it is, and make a run in which an entry failed, or
that ended early, visible (cron: output, which cron mails; the service: a
failed status)."""

import os
import re
import shlex
import tempfile

from support import Checks, harness, parse_args, run

LOG = b"one\ntwo\nthree\n"
CASES = [
    # name, configuration (None: no such file), program exit status, clean?
    ("a clean run", b"app.log,no,ByLines,\"\",2\n", 0, True),
    ("a run with a failed entry", b"app.log,no,ByLines,\"\",2\nnone.log,no,ByLines,\"\",2\n", 0, False),
    ("a configuration with no entry", b"remark\n", 0, False),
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


def program_report(stoppel, tmp, cfg):
    return harness.run_program(stoppel, [cfg], tmp).stdout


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
            report = os.path.join(tmp, "stoppel.last")
            cmd = command.replace("/etc/stoppel.cfg", cfg).replace("/var/log/stoppel.last", report)
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(opts.stoppel)) + ":" +
                       env_lines.get("PATH", "/usr/bin:/bin"), TZ="UTC")
            proc = run([env_lines.get("SHELL", "/bin/sh"), "-c", cmd], cwd=tmp, env=env)
            saved = open(report, "rb").read() if os.path.exists(report) else None
            scratch(tmp, config)  # the same logs again for a direct run
            expected = program_report(opts.stoppel, tmp, cfg)
            checks.same(f"cron, {name}: the last report is kept as the program wrote it",
                        expected, saved or b"")
            mail = b"" if clean else expected
            checks.same(f"cron, {name}: " + ("nothing to mail" if clean else "the report is mailed as written"),
                        mail, proc.stdout)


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
    checks.check(len(commands) >= 1 and all("%" not in c and "$" not in c for c in commands),
                 "the commands hold no % and no $, which systemd would expand", "\n".join(commands))
    runtime = "/run/" + values.get("RuntimeDirectory", "?") + "/"
    checks.check(any(runtime in c for c in commands),
                 "the report file lies in the unit's RuntimeDirectory", "\n".join(commands))
    for name, config, status, clean in CASES:
        with tempfile.TemporaryDirectory(prefix="stoppel-unit-") as tmp:
            cfg = scratch(tmp, config)
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(opts.stoppel)) + ":/usr/bin:/bin",
                       TZ="UTC")
            outputs, statuses = b"", []
            for command in commands:
                argv = [a.replace("/etc/stoppel.cfg", cfg).replace(runtime, os.path.join(tmp, "run") + "/")
                        for a in shlex.split(command)]
                proc = run(argv, cwd=tmp, env=env)
                outputs += proc.stdout
                statuses.append(proc.returncode)
                if proc.returncode != 0:
                    break
            scratch(tmp, config)
            report = program_report(opts.stoppel, tmp, cfg)
            checks.check(outputs.startswith(report), f"service, {name}: the journal gets the report as written",
                         harness.diff_bytes("journal", report, outputs[:len(report)]))
            if status != 0:
                want, what = [status], f"fails with the program's status {status}"
            elif clean:
                want, what = [0] * len(commands), "succeeds"
            else:
                want, what = [0] * (len(commands) - 1) + [3], "fails with status 3"
            checks.check(statuses == want, f"service, {name}: the unit {what}", f"statuses {statuses}")


def main():
    opts = parse_args()
    checks = Checks()
    check_cron(checks, opts)
    check_service(checks, opts)
    checks.finish()


if __name__ == "__main__":
    main()
