"""A log left partly overwritten whose new content cannot be given a name
of its own: the fault shim fails the overwrite of the log and then the
rename of the work file (renameat2). The real program keeps the work file
under its own name, read-only, says so, and the next run leaves it alone.
The failure paths themselves are unit-tested on the in-memory Env
(tests/unit/trim_job_test.cc); this checks the real calls."""

import os

from harness import (FAULT_KEPT, FAULT_LOG, MSG_REPLACE_FAILED, TRIMMERS, WORK_FILE, Case,
                     announce, fault_env, fault_shim, faults_injected, file_detail, main,
                     msg_partly_written, parse_args, summary, work_in_the_way)

SHIM = fault_shim(parse_args().stoppel)
LINES = TRIMMERS[0]  # ByLines


def rename_fails_too():
    env = fault_env(SHIM, "pwrite", "log", "EIO")
    env.update({"FAULT2_CALL": "rename", "FAULT2_PATH": WORK_FILE, "FAULT2_ERRNO": "EIO"})
    return env


def kept_read_only(tmp, _stdout):
    problems = []
    mode = os.stat(os.path.join(tmp, WORK_FILE)).st_mode & 0o7777
    if mode != 0o400:
        problems.append(f"the kept work file has mode {mode:o}, expected 400")
    if faults_injected(tmp) != 2:
        problems.append(f"{faults_injected(tmp)} faults injected, expected 2")
    return problems


def keep_read_only(tmp):
    os.chmod(os.path.join(tmp, WORK_FILE), 0o400)


CASES = [
    Case("ByLines: overwrite and rename fail: the work file is kept read-only",
         config=LINES.config(), files={"log": FAULT_LOG}, env=rename_fails_too(),
         stdout=announce("log") + LINES.report + MSG_REPLACE_FAILED +
         file_detail("log", "Ein-/Ausgabefehler") + msg_partly_written(WORK_FILE) +
         summary(1, 1),
         expect_files={"log": FAULT_LOG, WORK_FILE: FAULT_KEPT, "log.gekuerzt": None},
         no_work_file=False, check=kept_read_only),
    Case("ByLines: the next run leaves a read-only work file alone",
         config=LINES.config(), files={"log": FAULT_LOG, WORK_FILE: FAULT_KEPT},
         setup=keep_read_only,
         stdout=announce("log") + work_in_the_way(WORK_FILE) + summary(1, 1),
         expect_files={"log": FAULT_LOG, WORK_FILE: FAULT_KEPT}, no_work_file=False),
]

if __name__ == "__main__":
    main(CASES)
