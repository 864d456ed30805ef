"""cpack -G DEB builds a package named stoppel, of the build's version, in
section admin, maintained by the project, whose contents are the program,
its compressed manual page, the copyright file and the changelog; the
program in it runs."""

import gzip
import os
import re
import tempfile

from support import Checks, build_deb, harness, need, parse_args, run
from command_texts import USAGE, VERSION, VERSION_NUMBER  # noqa: E402  (found through support)

PLACEHOLDER_DOMAINS = re.compile(r"@(.*\.)?example\.(org|com|net)>$|@(.*\.)?example>$")


def main():
    opts = parse_args()
    need("dpkg-deb", "dpkg")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="stoppel-deb-") as tmp:
        deb = build_deb(opts, tmp, checks)
        if deb is None:
            checks.finish()

        listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
        files = {line.split()[-1]: line.split()[0] for line in listing if line.strip()}
        checks.check(files.get("./usr/bin/stoppel") == "-rwxr-xr-x",
                     "the package holds ./usr/bin/stoppel, executable", "\n".join(listing))
        for path in ("./usr/share/man/man1/stoppel.1.gz", "./usr/share/doc/stoppel/copyright",
                     "./usr/share/doc/stoppel/changelog.gz"):
            checks.check(files.get(path, "").startswith("-rw-r--r--"),
                         f"the package holds {path}", "\n".join(listing))

        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        expected = {"Package": "stoppel", "Version": VERSION_NUMBER.decode(), "Section": "admin",
                    "Architecture": arch}
        for field, value in expected.items():
            got = run(["dpkg-deb", "-f", deb, field]).stdout.decode().strip()
            checks.check(got == value, f"control field {field}: {value}", f"got {got!r}")
        got = run(["dpkg-deb", "-f", deb, "Description"]).stdout.decode().strip()
        checks.check(bool(got), "control field Description is set", f"got {got!r}")
        got = run(["dpkg-deb", "-f", deb, "Maintainer"]).stdout.decode().strip()
        checks.check(got.startswith("Stoppel-Team <") and not PLACEHOLDER_DOMAINS.search(got),
                     "control field Maintainer names the project, at no example domain",
                     f"got {got!r}")
        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode()
        checks.check("libc6" in depends and "libstdc++6" in depends,
                     "Depends names the C and C++ runtime libraries", depends)

        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", deb, root])
        with gzip.open(os.path.join(root, "usr", "share", "man", "man1", "stoppel.1.gz")) as f:
            packaged_page = f.read()
        with open(os.path.join(opts.source, "man", "stoppel.1"), "rb") as f:
            checks.same("the packaged manual page is the source's", f.read(), packaged_page)
        program = os.path.join(root, "usr", "bin", "stoppel")
        proc = run([program])
        checks.same("the packaged program prints its usage without an argument",
                    harness.BANNER + USAGE, proc.stdout)
        checks.check(proc.returncode == 1, "and ends with status 1", f"status {proc.returncode}")
        proc = run([program, "--version"])
        checks.same("the packaged program tells its version", VERSION, proc.stdout)
    checks.finish()


if __name__ == "__main__":
    main()
