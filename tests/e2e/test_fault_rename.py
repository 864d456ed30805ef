"""A record of an interrupted replacement that the program cannot apply (one
written by another version of the program) is kept under a name that no run
removes, with its work file beside it. When the rename fails (the fault
shim fails renameat2 on the record), the record stays where it is and
says so; the log is left as it was, since a new record cannot be made while
the old one has its name, and the next run keeps the record and trims. A
work file that is not the program's own (read-only) is left alone. The
paths themselves are unit-tested on the in-memory Env
(tests/unit/trim_job_test.cc, replace_log_test.cc,
finish_interrupted_cut_test.cc); this checks the real calls."""

import os
import struct

from harness import (FAULT_KEPT, FAULT_LOG, MSG_REPLACE_FAILED, RECORD, TRIMMERS, WORK_FILE,
                     Case, NextRun, announce, earlier_kept, fault_env, fault_shim, file_detail,
                     injected, main, parse_args, summary, work_in_the_way)

SHIM = fault_shim(parse_args().stoppel)
LINES = TRIMMERS[0]  # ByLines

# A record slot as a later version might write it: the program's magic
# line, a version it does not know, the slot's length and nothing else.
OTHER_VERSION = b"STOPPEL-CUT\n" + struct.pack("<II", 99, 40) + bytes(20)
WHY = "Aufzeichnung einer anderen Version"
KEPT_RECORD = RECORD + ".kept"
KEPT_WORK = WORK_FILE + ".kept"
TRIMMED = announce("log") + LINES.report + summary(1)


def keep_read_only(tmp):
    os.chmod(os.path.join(tmp, WORK_FILE), 0o400)


CASES = [
    Case("ByLines: a record that cannot be applied is kept with its work file",
         config=LINES.config(), files={"log": FAULT_LOG, RECORD: OTHER_VERSION,
                                       WORK_FILE: FAULT_KEPT},
         stdout=announce("log") + earlier_kept(RECORD, WHY, KEPT_RECORD) + LINES.report +
         summary(1),
         expect_files={"log": FAULT_KEPT, RECORD: None, KEPT_RECORD: OTHER_VERSION,
                       KEPT_WORK: FAULT_KEPT}),
    Case("ByLines: a record that cannot be applied nor renamed stays where it is",
         config=LINES.config(), files={"log": FAULT_LOG, RECORD: OTHER_VERSION,
                                       WORK_FILE: FAULT_KEPT},
         env=fault_env(SHIM, "rename", RECORD, "EIO"),
         stdout=announce("log") + earlier_kept(RECORD, WHY, None) + LINES.report +
         MSG_REPLACE_FAILED + file_detail("log", "ein Eintrag dieses Namens ist im Weg") +
         summary(1, 1),
         expect_files={"log": FAULT_LOG, RECORD: OTHER_VERSION, KEPT_RECORD: None,
                       KEPT_WORK: FAULT_KEPT},
         check=injected(1),
         next_runs=[NextRun(stdout=announce("log") + earlier_kept(RECORD, WHY, KEPT_RECORD) +
                            LINES.report + summary(1),
                            expect_files={"log": FAULT_KEPT, RECORD: None,
                                          KEPT_RECORD: OTHER_VERSION, KEPT_WORK: FAULT_KEPT})]),
    Case("ByLines: a read-only work file is not the program's and is left alone",
         config=LINES.config(), files={"log": FAULT_LOG, WORK_FILE: FAULT_KEPT},
         setup=keep_read_only,
         stdout=announce("log") + work_in_the_way(WORK_FILE) + summary(1, 1),
         expect_files={"log": FAULT_LOG, WORK_FILE: FAULT_KEPT}, no_work_file=False),
]

if __name__ == "__main__":
    main(CASES)
