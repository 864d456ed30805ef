"""The Quick start's demo, examples/demo.sh, on the program under test at a
faked noon: it shows a dry run whose report is the run's own but for its
closing line and which leaves the logs as they were, then the run, which
cuts them; it ends with status 0 and leaves no scratch directory behind."""

import os
import re
import tempfile

from support import Checks, harness, need, parse_args, run
from command_texts import DRY_RUN_DONE  # noqa: E402  (found through support)

SECTION = re.compile(rb"^== (.*) ==\n", re.M)


def sections(out: bytes):
    """The demo's output as {heading: text under it}."""
    parts = SECTION.split(out)
    return {parts[i].decode(): parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def main():
    opts = parse_args()
    need("faketime", "date")
    checks = Checks()
    env = dict(os.environ, STOPPEL=os.path.abspath(opts.stoppel), TZ="UTC")
    harness.faketime_env(env, "2026-03-15 12:00:00")
    with tempfile.TemporaryDirectory(prefix="stoppel-demo-") as tmp:
        env["TMPDIR"] = tmp
        proc = run(["bash", os.path.join(opts.source, "examples", "demo.sh")], env=env)
        left = os.listdir(tmp)
    out = proc.stdout
    checks.check(proc.returncode == 0 and not proc.stderr, "the demo ends with status 0",
                 f"status {proc.returncode}, stderr {proc.stderr!r}")
    checks.check(left == [], "and removes its scratch directory", f"left {left}")
    part = sections(out)
    dry = part.get("stoppel -n stoppel.cfg (dry run: what a run would do)", b"")
    real = part.get("stoppel stoppel.cfg", b"")
    banner = harness.BANNER
    # On 15 March 2026 the dated log begins on 23 February; the last 7 days
    # begin on 9 March.
    checks.check(real.startswith(banner + b"Bearbeite server.log.\n") and
                 harness.date_head("23.2.26", "9.3.26") in real and
                 real.endswith(b"3 LogFiles bearbeitet........\n"),
                 "the run reports the three sample logs", out.decode(errors="replace"))
    checks.same("the dry run's report is the run's and its closing line", real + DRY_RUN_DONE, dry)
    before = part.get("Logs before", b"")
    checks.check(before != b"" and part.get("Logs after the dry run (unchanged)") == before,
                 "the dry run leaves the logs as they were", out.decode(errors="replace"))
    checks.check(part.get("Logs after", before) != before, "the run cuts them",
                 out.decode(errors="replace"))
    checks.finish()


if __name__ == "__main__":
    main()
