"""cpack -G DEB builds a package named stoppel 1.51 in section admin whose
contents are the program and its manual page, and the program in it runs."""

import os
import tempfile

from support import Checks, harness, need, parse_args, run

USAGE = b"Aufruf :\n\n Stoppel <CfgFileName>\n     CfgFileName : Filename des ConfigFiles\n"


def main():
    opts = parse_args()
    need("dpkg-deb", "dpkg")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="stoppel-deb-") as tmp:
        proc = run([opts.cpack, "-G", "DEB", "--config", os.path.join(opts.build, "CPackConfig.cmake"),
                    "-B", tmp], cwd=opts.build)
        debs = [n for n in os.listdir(tmp) if n.endswith(".deb")]
        if not checks.check(proc.returncode == 0 and len(debs) == 1, "cpack -G DEB builds one package",
                            f"status {proc.returncode}, files {os.listdir(tmp)}\n" +
                            proc.stdout.decode() + proc.stderr.decode()):
            checks.finish()
        deb = os.path.join(tmp, debs[0])

        listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
        files = {line.split()[-1]: line.split()[0] for line in listing if line.strip()}
        checks.check(files.get("./usr/bin/stoppel") == "-rwxr-xr-x",
                     "the package holds ./usr/bin/stoppel, executable", "\n".join(listing))
        checks.check(files.get("./usr/share/man/man1/stoppel.1", "").startswith("-rw-r--r--"),
                     "the package holds ./usr/share/man/man1/stoppel.1", "\n".join(listing))

        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        expected = {"Package": "stoppel", "Version": "1.51", "Section": "admin", "Architecture": arch}
        for field, value in expected.items():
            got = run(["dpkg-deb", "-f", deb, field]).stdout.decode().strip()
            checks.check(got == value, f"control field {field}: {value}", f"got {got!r}")
        for field in ("Maintainer", "Description"):
            got = run(["dpkg-deb", "-f", deb, field]).stdout.decode().strip()
            checks.check(bool(got), f"control field {field} is set", f"got {got!r}")
        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode()
        checks.check("libc6" in depends and "libstdc++6" in depends,
                     "Depends names the C and C++ runtime libraries", depends)

        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", deb, root])
        proc = run([os.path.join(root, "usr", "bin", "stoppel")])
        checks.same("the packaged program prints its usage without an argument",
                    harness.BANNER + USAGE, proc.stdout)
        checks.check(proc.returncode == 1, "and ends with status 1", f"status {proc.returncode}")
    checks.finish()


if __name__ == "__main__":
    main()
