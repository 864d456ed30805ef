"""lintian, Debian's package checker, reports no error on the package that
cpack -G DEB builds."""

import tempfile

from support import Checks, build_deb, need, parse_args, run


def main():
    opts = parse_args()
    need("dpkg-deb", "lintian")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="stoppel-lintian-") as tmp:
        deb = build_deb(opts, tmp, checks)
        if deb is None:
            checks.finish()
        proc = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", deb], timeout=300)
        out = proc.stdout.decode(errors="replace")
        errors = [line for line in out.splitlines() if line.startswith("E: ")]
        checks.check(proc.returncode == 0 and not errors, "lintian reports no error",
                     f"status {proc.returncode}\n{out}{proc.stderr.decode(errors='replace')}")
        print(out, end="")  # warnings and notes, for the record
    checks.finish()


if __name__ == "__main__":
    main()
