"""An archive that cannot take the cut lines, for real: a small tmpfs that
holds the archive is full (every kind, every form), and a symbolic link of
another user planted as the archive, leading to root's file. The entry
fails with its own result (19, counted faulty), and the log, the archive
and the link's target stay byte for byte as they were; neither a work file
nor a record is left. Needs root (mount, lchown)."""

import os

from harness import (FAULT_LOG, RECORD, TRIMMERS, WORK_FILE, Case, announce, file_detail, main,
                     mount_refused, mount_tmpfs, skip, summary, unmount, utf8)

MSG_ARCHIVE_FAILED = b"Fehler beim Schreiben des Archivs ! Abbruch ...\n"
DISK = "disk"  # the tmpfs, in the case's directory
# A whole page: on a full tmpfs not a byte more fits.
EARLIER = (b"a line an earlier run archived\n" * 200)[:4095] + b"\n"
NOBODY = 65534


def full_disk(archive: str):
    """Mounts the tmpfs, puts the archive's earlier content on it and fills
    the rest of its space."""
    def setup(tmp):
        point = os.path.join(tmp, DISK)
        mount_tmpfs(point, "size=64k")
        with open(os.path.join(point, archive), "wb") as f:
            f.write(EARLIER)
        st = os.statvfs(point)
        fd = os.open(os.path.join(point, "filler"), os.O_CREAT | os.O_WRONLY, 0o600)
        try:
            os.posix_fallocate(fd, 0, st.f_bavail * st.f_frsize)
        finally:
            os.close(fd)
        if os.statvfs(point).f_bavail != 0:
            raise RuntimeError("could not fill the tmpfs")
    return setup


def unmount_disk(tmp):
    unmount(os.path.join(tmp, DISK))


def full_disk_cases():
    cases = []
    for t in TRIMMERS:
        for form in ("", ".gz", ".zst"):
            archive = f"log.old{form}"
            config = t.config("log").rstrip(b"\n") + f",archive={DISK}/{archive}\n".encode()
            cases.append(Case(
                f"{t.kind}: the disk of the archive{form} is full", config=config,
                files={"log": FAULT_LOG}, setup=full_disk(archive), teardown=unmount_disk,
                faketime=t.faketime,
                stdout=announce("log") + t.report + MSG_ARCHIVE_FAILED +
                file_detail(f"{DISK}/{archive}", "Datenträger voll") + summary(1, 1),
                expect_files={"log": FAULT_LOG, f"{DISK}/{archive}": EARLIER, RECORD: None,
                              WORK_FILE: None}))
    return cases


def planted_link(tmp):
    os.symlink("secret", os.path.join(tmp, "log.old"))
    os.lchown(os.path.join(tmp, "log.old"), NOBODY, -1)


def link_cases():
    t = TRIMMERS[0]
    return [Case("another user's link planted as the archive is not followed",
                 config=t.config("log").rstrip(b"\n") + b",archive=log.old\n",
                 files={"log": FAULT_LOG, "secret": b"root's own\n"}, setup=planted_link,
                 stdout=announce("log") + t.report + MSG_ARCHIVE_FAILED +
                 file_detail("log.old", utf8("symbolischer Verweis eines anderen Benutzers, "
                                             "wird nicht verfolgt").decode()) + summary(1, 1),
                 expect_files={"log": FAULT_LOG, "secret": b"root's own\n", RECORD: None})]


if __name__ == "__main__":
    reason = mount_refused()
    if reason:
        skip(reason)
    main(full_disk_cases() + link_cases(), needs_faketime=True)
