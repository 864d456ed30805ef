"""systemd-analyze verify accepts the example service and timer (with the
manual page that their Documentation= names), and the timer fires every
night at 03:30."""

import os
import shutil
import tempfile

from support import Checks, need, parse_args, run

UNITS = ["stoppel.service", "stoppel.timer"]


def verify(unit_dir, man_dir):
    """The status of systemd-analyze verify and its complaints about our
    units (lines about other units of the machine are not ours to judge)."""
    env = dict(os.environ, MANPATH=man_dir, SYSTEMD_LOG_COLOR="0")
    proc = run(["systemd-analyze", "verify"] + [os.path.join(unit_dir, u) for u in UNITS], env=env)
    text = (proc.stdout + proc.stderr).decode(errors="replace")
    ours = [l for l in text.splitlines() if "stoppel" in l]
    return proc.returncode, ours


def main():
    opts = parse_args()
    need("systemd-analyze", "man")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="stoppel-units-") as tmp:
        man_dir = os.path.join(tmp, "man")
        os.makedirs(os.path.join(man_dir, "man1"))
        shutil.copy(os.path.join(opts.source, "man", "stoppel.1"), os.path.join(man_dir, "man1"))
        units = os.path.join(tmp, "units")
        os.makedirs(units)
        for unit in UNITS:
            shutil.copy(os.path.join(opts.source, "examples", unit), units)

        # The check must be able to fail here: a unit with an unknown key.
        broken = os.path.join(tmp, "broken")
        shutil.copytree(units, broken)
        with open(os.path.join(broken, "stoppel.service"), "a") as f:
            f.write("NoSuchSetting=1\n")
        status, ours = verify(broken, man_dir)
        if not any("NoSuchSetting" in l for l in ours):
            print("SKIP: systemd-analyze verify does not report an unknown key on this machine")
            raise SystemExit(77)

        status, ours = verify(units, man_dir)
        checks.check(status == 0 and not ours, "systemd-analyze verify accepts the service and the timer",
                     f"status {status}\n" + "\n".join(ours))

        with open(os.path.join(units, "stoppel.timer")) as f:
            calendar = [l.split("=", 1)[1].strip() for l in f if l.startswith("OnCalendar=")]
        proc = run(["systemd-analyze", "calendar"] + calendar)
        normalized = [l.split(":", 1)[1].strip() for l in proc.stdout.decode().splitlines()
                      if l.strip().startswith("Normalized form:")]
        checks.check(proc.returncode == 0 and normalized == ["*-*-* 03:30:00"],
                     "the timer fires every day at 03:30", proc.stdout.decode() + proc.stderr.decode())
    checks.finish()


if __name__ == "__main__":
    main()
