"""lintian, Debian's package checker, run with --pedantic and -I (every tag
down to the informational and pedantic ones), reports no error and no
warning on the package that cpack -G DEB builds, and no tag of the
hardening checks (hardening-*: the program is a position-independent
executable with the strong stack protector, the checked forms of the C
library's functions and immediate binding) nor an unneeded .comment or
.note section in the stripped program."""

import re
import tempfile

from support import Checks, build_deb, need, parse_args, run

# A tag line: "<severity>: <package>[ <type>]: <tag> [<context>]".
TAG = re.compile(r"^([EWIPXOCN]): [^:]+: (\S+)")


def main():
    opts = parse_args()
    need("dpkg-deb", "lintian")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="stoppel-lintian-") as tmp:
        deb = build_deb(opts, tmp, checks)
        if deb is None:
            checks.finish()
        proc = run(["lintian", "--pedantic", "-I", "--fail-on", "error,warning", "--no-tag-display-limit",
                    deb], timeout=300)
        out = proc.stdout.decode(errors="replace")
        detail = f"status {proc.returncode}\n{out}{proc.stderr.decode(errors='replace')}"
        tags = [m.groups() for m in map(TAG.match, out.splitlines()) if m]
        checks.check(proc.returncode == 0 and not any(severity in "EW" for severity, _tag in tags),
                     "lintian --pedantic -I reports no error and no warning", detail)
        checks.check(not any(tag.startswith("hardening-") for _severity, tag in tags),
                     "and no hardening tag", detail)
        checks.check(not any(tag == "binary-has-unneeded-section" for _severity, tag in tags),
                     "and no unneeded section in the program", detail)
        print(out, end="")  # what it reports besides, for the record
    checks.finish()


if __name__ == "__main__":
    main()
