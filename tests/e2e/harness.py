"""End-to-end harness: runs the stoppel program in a fresh temporary
directory on fixture files and compares its whole standard output, its exit
status and the files afterwards as bytes.

A test script builds a list of Case objects and calls main(cases). Each case
runs in its own directory; paths in `files` and `expect_files` are relative
to it. An expected file content of None means the file must not exist.
"""

import argparse
import dataclasses
import os
import shutil
import subprocess
import sys
import tempfile
from typing import Callable, Dict, List, Optional

BANNER = b"\n  Stoppel V1.51  Logfile-Komprimierer   (c) Stoppel-Team\n\n"
WORK_FILE = "$cuttemp.$$$"
SKIP = 77  # CTest's skip code for this suite


def cp850(text: str) -> bytes:
    return text.encode("cp850")


def announce(path: str) -> bytes:
    return b"Bearbeite " + path.encode() + b".\n"


@dataclasses.dataclass
class Case:
    name: str
    config: bytes
    files: Dict[str, bytes] = dataclasses.field(default_factory=dict)
    stdout: Optional[bytes] = None  # output after the banner
    status: int = 0
    expect_files: Dict[str, Optional[bytes]] = dataclasses.field(default_factory=dict)
    faketime: Optional[str] = None  # e.g. "1994-03-15 12:00:00", run under TZ=UTC
    args: Optional[List[str]] = None  # default: the configuration file
    setup: Optional[Callable[[str], None]] = None  # called with the directory
    check: Optional[Callable[[str, bytes], List[str]]] = None  # extra checks
    no_work_file: bool = True  # the work file must be gone afterwards


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stoppel", required=True)
    parser.add_argument("-k", dest="only", default=None, help="run cases whose name holds this")
    return parser.parse_args()


def have_faketime() -> bool:
    return shutil.which("faketime") is not None


def run_program(stoppel: str, args: List[str], cwd: str, faketime: Optional[str] = None,
                env_extra: Optional[Dict[str, str]] = None, timeout: int = 120):
    env = dict(os.environ)
    env["TZ"] = "UTC"
    if env_extra:
        env.update(env_extra)
    cmd = [os.path.abspath(stoppel)] + args
    if faketime:
        cmd = ["faketime", faketime] + cmd
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return proc


def diff_bytes(label: str, expected: bytes, actual: bytes) -> str:
    return f"{label} differs:\n  expected: {expected!r}\n  actual:   {actual!r}"


def run_case(stoppel: str, case: Case) -> List[str]:
    problems: List[str] = []
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
        for rel, content in case.files.items():
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        with open(os.path.join(tmp, "test.cfg"), "wb") as f:
            f.write(case.config)
        if case.setup:
            case.setup(tmp)
        args = case.args if case.args is not None else ["test.cfg"]
        proc = run_program(stoppel, args, tmp, case.faketime)
        if proc.stderr:
            problems.append(f"wrote to standard error: {proc.stderr!r}")
        if proc.returncode != case.status:
            problems.append(f"exit status {proc.returncode}, expected {case.status}")
        if not proc.stdout.startswith(BANNER):
            problems.append(diff_bytes("banner", BANNER, proc.stdout[:len(BANNER)]))
        elif case.stdout is not None and proc.stdout[len(BANNER):] != case.stdout:
            problems.append(diff_bytes("standard output", case.stdout, proc.stdout[len(BANNER):]))
        for rel, expected in case.expect_files.items():
            path = os.path.join(tmp, rel)
            if expected is None:
                if os.path.lexists(path):
                    problems.append(f"{rel} exists but should not")
                continue
            if not os.path.isfile(path):
                problems.append(f"{rel} is missing")
                continue
            with open(path, "rb") as f:
                actual = f.read()
            if actual != expected:
                problems.append(diff_bytes(rel, expected, actual))
        if case.no_work_file:
            for root, _dirs, names in os.walk(tmp):
                if WORK_FILE in names:
                    problems.append(f"work file left in {os.path.relpath(root, tmp)}")
        if case.check:
            problems.extend(case.check(tmp, proc.stdout))
    return problems


def main(cases: List[Case], needs_faketime: bool = False) -> None:
    opts = parse_args()
    if needs_faketime and not have_faketime():
        print("SKIP: faketime is not installed")
        sys.exit(SKIP)
    passed = failed = 0
    for case in cases:
        if opts.only and opts.only not in case.name:
            continue
        problems = run_case(opts.stoppel, case)
        if problems:
            failed += 1
            print(f"FAIL {case.name}")
            for p in problems:
                print("    " + p.replace("\n", "\n    "))
        else:
            passed += 1
            print(f"ok   {case.name}")
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
