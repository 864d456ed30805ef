"""The program builds where GoogleTest is missing: the default configure
says that the tests are left out and goes on, and the program it builds
runs; asked for the tests (STOPPEL_TESTS=ON, as tests/run.sh does), the
configure fails instead of leaving them out. GoogleTest is hidden from
CMake with CMAKE_DISABLE_FIND_PACKAGE_GTest."""

import os
import shutil
import tempfile

from support import Checks, need, parse_args, run
from command_texts import VERSION  # noqa: E402  (found through support)

NO_GTEST = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"


def main():
    opts = parse_args()
    checks = Checks()
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    if not generator:
        need("make")
    with tempfile.TemporaryDirectory(prefix="stoppel-nogtest-") as tmp:
        build = os.path.join(tmp, "build")
        proc = run([opts.cmake, "-S", opts.source, "-B", build, *generator, NO_GTEST], timeout=300)
        out = proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace")
        if not checks.check(proc.returncode == 0, "the default configure succeeds", out):
            checks.finish()
        checks.check("Tests not built: they need GoogleTest" in out,
                     "and says that the tests are not built", out)
        proc = run([opts.cmake, "--build", build, "--target", "stoppel"], timeout=600)
        checks.check(proc.returncode == 0, "the program builds",
                     proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace"))
        proc = run([os.path.join(build, "stoppel"), "--version"])
        checks.same("the program runs", VERSION, proc.stdout)

        proc = run([opts.cmake, "-S", opts.source, "-B", os.path.join(tmp, "required"), *generator,
                    NO_GTEST, "-DSTOPPEL_TESTS=ON"], timeout=300)
        checks.check(proc.returncode != 0, "with STOPPEL_TESTS=ON the configure fails",
                     proc.stdout.decode(errors="replace"))
    checks.finish()


if __name__ == "__main__":
    main()
