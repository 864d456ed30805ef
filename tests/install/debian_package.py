"""cpack -G DEB builds a package named stoppel, of the build's version, in
section admin, maintained by the project, whose contents are the program,
its compressed manual page, the copyright file and the changelog; the
copyright file is in the machine-readable format and names the MIT licence
with the text of LICENSE; the program in it is stripped, without a .comment
section, and runs. cpack leaves the build's install_manifest.txt as it was
(the list of what `cmake --install` installed, which the README's uninstall
step reads)."""

import gzip
import os
import re
import shutil
import tempfile

from support import Checks, build_deb, harness, need, parse_args, run
from command_texts import USAGE, VERSION, VERSION_NUMBER  # noqa: E402  (found through support)

PLACEHOLDER_DOMAINS = re.compile(r"@(.*\.)?example\.(org|com|net)>$|@(.*\.)?example>$")


def main():
    opts = parse_args()
    need("dpkg-deb", "dpkg")
    checks = Checks()
    manifest = os.path.join(opts.build, "install_manifest.txt")
    with tempfile.TemporaryDirectory(prefix="stoppel-deb-") as tmp:
        kept = open(manifest, "rb").read() if os.path.exists(manifest) else None
        sentinel = b"/opt/installed-by-hand/bin/stoppel\n"
        with open(manifest, "wb") as f:
            f.write(sentinel)
        try:
            deb = build_deb(opts, tmp, checks)
            after = open(manifest, "rb").read() if os.path.exists(manifest) else b""
        finally:
            if kept is None:
                if os.path.exists(manifest):
                    os.remove(manifest)
            else:
                with open(manifest, "wb") as f:
                    f.write(kept)
        checks.same("cpack leaves install_manifest.txt as it was", sentinel, after)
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
        with open(os.path.join(root, "usr", "share", "doc", "stoppel", "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        with open(os.path.join(opts.source, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        checks.check(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
            "the copyright file is in the machine-readable format", copyright_text)
        paragraphs = copyright_text.split("\n\n")
        checks.check(any(p.startswith("Files: *\n") and "\nLicense: MIT" in p and
                         "\nCopyright: 2026 the Stoppel authors" in p for p in paragraphs),
                     "it gives every file to the Stoppel authors under the MIT licence", copyright_text)
        body = licence.split("Copyright (c) 2026 the Stoppel authors", 1)[-1]
        licence_paragraph = next((p for p in paragraphs if p.startswith("License: MIT\n")), "")
        checks.check("Copyright (c) 2026 the Stoppel authors" in licence and
                     licence_paragraph.replace("\n .\n", "\n").split()[2:] == body.split(),
                     "and holds the text of LICENSE", licence_paragraph)
        program = os.path.join(root, "usr", "bin", "stoppel")
        if shutil.which("readelf"):
            sections = run(["readelf", "-S", "-W", program]).stdout.decode()
            checks.check(" .text" in sections and not any(
                f" {name} " in sections for name in (".symtab", ".debug_info", ".comment")),
                "the packaged program is stripped, without a .comment section", sections)
        proc = run([program])
        checks.same("the packaged program prints its usage without an argument",
                    harness.BANNER + USAGE, proc.stdout)
        checks.check(proc.returncode == 1, "and ends with status 1", f"status {proc.returncode}")
        proc = run([program, "--version"])
        checks.same("the packaged program tells its version", VERSION, proc.stdout)
    checks.finish()


if __name__ == "__main__":
    main()
