"""Files and directories that refuse changes, for real, with chattr on the
file system of the temporary directory: a log that cannot be overwritten
(immutable or append-only: result 9, log unchanged), a directory in which the
work file cannot be created (result 7), a leftover work file that can be
neither emptied nor deleted (line and byte trimmers: the run ends with status
10; date trimmer: result 7 and the file left), a directory from which the
work file cannot be deleted (the run ends with status 10). Each for every
trimmer; the attributes are taken off again however the case ends."""

import os

from harness import (FAULT_KEPT, FAULT_LOG, MSG_DELETE_FAILED, MSG_FATAL_DELETE,
                     MSG_REPLACE_FAILED, MSG_WORK_NOT_OPENED, TRIMMERS, WORK_FILE, Case, file_detail,
                     announce, chattr, chattr_refused, main, parse_args, skip, summary)

LOG = "d/log"  # the log in a directory of its own, beside the configuration
WORK = f"d/{WORK_FILE}"
LEFTOVER = b"left over from an earlier run\r\n"


def attributes(flags):
    """Setup and teardown that put chattr flags on paths of the case, given
    as (path, flag) pairs, and take every flag off again."""
    def setup(tmp):
        for rel, flag in flags:
            chattr(os.path.join(tmp, rel), flag)

    def teardown(tmp):
        for root, dirs, names in os.walk(tmp):
            for name in dirs + names:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    chattr(path, "-ia")
    return setup, teardown


def case(t, name, flags, stdout, status=0, files=None, expect=None, work_left=None):
    setup, teardown = attributes(flags)
    expect_files = {LOG: FAULT_LOG, WORK: work_left}
    expect_files.update(expect or {})
    return Case(f"{t.kind}: {name}", config=t.config(LOG),
                files=files or {LOG: FAULT_LOG}, faketime=t.faketime, setup=setup,
                teardown=teardown, stdout=announce(LOG) + stdout, status=status,
                expect_files=expect_files, no_work_file=work_left is None)


DENIED = "keine Berechtigung"  # what an immutable or append-only file or directory gives


def cases():
    out = []
    denied_log = MSG_REPLACE_FAILED + file_detail(LOG, DENIED)
    denied_work = MSG_WORK_NOT_OPENED + file_detail(WORK, DENIED)
    fatal = MSG_FATAL_DELETE + file_detail(WORK, DENIED)
    for t in TRIMMERS:
        date = t.kind == "ByDate"
        out += [
            case(t, "log is immutable", [(LOG, "+i")], t.report + denied_log + summary(1, 1)),
            case(t, "log is append-only", [(LOG, "+a")], t.report + denied_log + summary(1, 1)),
            case(t, "directory is immutable", [("d", "+i")], denied_work + summary(1, 1)),
            # The date trimmer does not clean up after W4; the others try to
            # remove the leftover and end the run when they cannot.
            case(t, "leftover work file can be neither emptied nor deleted", [(WORK, "+i")],
                 denied_work + (summary(1, 1) if date else fatal),
                 status=0 if date else 10, files={LOG: FAULT_LOG, WORK: LEFTOVER},
                 work_left=LEFTOVER),
            # Entries can be made in an append-only directory, not removed.
            case(t, "work file cannot be deleted from the directory", [("d", "+a")],
                 t.report + (fatal if date else
                             MSG_DELETE_FAILED + file_detail(WORK, DENIED) + fatal),
                 status=10, expect={LOG: FAULT_KEPT}, work_left=b""),
            # A failure whose clean-up then fails: the run ends at once.
            case(t, "log is immutable and the work file cannot be deleted",
                 [(LOG, "+i"), ("d", "+a")],
                 t.report + denied_log + fatal, status=10,
                 work_left=b""),
        ]
    return out


if __name__ == "__main__":
    parse_args()
    reason = chattr_refused()
    if reason:
        skip(reason)
    main(cases(), needs_faketime=True)
