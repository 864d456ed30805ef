"""Shared pieces of the install tests: the command line, SKIP, running a
command, and the texts of the program from the end-to-end harness."""

import argparse
import os
import shutil
import subprocess
import sys
from typing import Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402  (the builders of the program's texts)

SKIP = 77


def parse_args():
    parser = argparse.ArgumentParser()
    for name in ("source", "build", "stoppel", "cmake", "cpack"):
        parser.add_argument("--" + name, required=True)
    return parser.parse_args()


def skip(reason: str) -> None:
    print("SKIP: " + reason)
    sys.exit(SKIP)


def need(*tools: str) -> None:
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        skip("not installed: " + " ".join(missing))


def run(cmd, **kwargs) -> subprocess.CompletedProcess:
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", 120)
    return subprocess.run(cmd, **kwargs)


class Checks:
    """Collects failed checks; finish() reports them and sets the status."""

    def __init__(self):
        self.problems = []
        self.passed = 0

    def check(self, ok: bool, what: str, detail: str = "") -> bool:
        if ok:
            self.passed += 1
            print("ok   " + what)
        else:
            self.problems.append(what)
            print("FAIL " + what + ("\n    " + detail.replace("\n", "\n    ") if detail else ""))
        return ok

    def same(self, what: str, expected: bytes, actual: bytes) -> bool:
        return self.check(expected == actual, what,
                          "" if expected == actual else harness.diff_bytes(what, expected, actual))

    def finish(self) -> None:
        print(f"{self.passed} passed, {len(self.problems)} failed")
        sys.exit(1 if self.problems else 0)


def build_deb(opts, directory: str, checks: "Checks") -> Optional[str]:
    """Builds the Debian package with cpack -G DEB into `directory`; gives
    its path, or None after a failed check."""
    proc = run([opts.cpack, "-G", "DEB", "--config", os.path.join(opts.build, "CPackConfig.cmake"),
                "-B", directory], cwd=opts.build)
    debs = [n for n in os.listdir(directory) if n.endswith(".deb")]
    if not checks.check(proc.returncode == 0 and len(debs) == 1, "cpack -G DEB builds one package",
                        f"status {proc.returncode}, files {os.listdir(directory)}\n" +
                        proc.stdout.decode() + proc.stderr.decode()):
        return None
    return os.path.join(directory, debs[0])
