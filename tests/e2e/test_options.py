"""The command line: each argument list with the program's whole standard
output and its exit status. Options stand before the configuration path,
"--" ends them; --help and --version end with status 0, an unknown option
and a wrong count of paths with the usage text and status 1."""

import os
import tempfile

from command_texts import DRY_RUN_DONE, HELP, USAGE, VERSION, unknown_option
from harness import (BANNER, bad_directive, config_not_opened, NOTHING_TO_DO, parse_args,
                     run_named, run_program, whole_run_problems)

# The directory every argument list runs in.
FILES = {
    "test.cfg": b"only a remark\n",
    "bad.cfg": b'a.log,yes,ByDate,"%q",1\n',
}

# (arguments, whole standard output, exit status): one argument list for
# each outcome; how the arguments are read is the ReadCommandLine unit table.
TABLE = [
    (["--version"], VERSION, 0),
    (["--help"], BANNER + HELP, 0),
    ([], BANNER + USAGE, 1),
    (["-x"], BANNER + unknown_option("-x") + USAGE, 1),
    (["test.cfg"], BANNER + NOTHING_TO_DO, 0),
    (["-n", "test.cfg"], BANNER + NOTHING_TO_DO + DRY_RUN_DONE, 0),
    (["nope.cfg"], BANNER + config_not_opened("nope.cfg"), 2),
    (["-n", "nope.cfg"], BANNER + config_not_opened("nope.cfg") + DRY_RUN_DONE, 2),
    (["bad.cfg"], BANNER + bad_directive(1, "%q", b"q"), 4),
    (["-n", "bad.cfg"], BANNER + bad_directive(1, "%q", b"q") + DRY_RUN_DONE, 4),
]


def check(stoppel: str, args, stdout: bytes, status: int):
    problems = []
    with tempfile.TemporaryDirectory(prefix="stoppel-options-") as tmp:
        for name, content in FILES.items():
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(content)
        proc = run_program(stoppel, args, tmp)
        problems += whole_run_problems(proc, stdout, status)
        left = sorted(os.listdir(tmp))
        if left != sorted(FILES):
            problems.append(f"the directory holds {left}")
    return problems


def main():
    opts = parse_args()
    tests = [(f"stoppel {' '.join(args)}".rstrip(),
              lambda a=args, o=out, s=status: check(opts.stoppel, a, o, s))
             for args, out, status in TABLE]
    passed, failed = run_named(tests, opts.only)
    print(f"{passed} passed, {failed} failed")
    raise SystemExit(1 if failed else 0)


if __name__ == "__main__":
    main()
