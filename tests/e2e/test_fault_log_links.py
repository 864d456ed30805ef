"""Root is never led by another user's link to a file that user could not
change. Run as root, in a directory `u` that the user nobody owns, with a
root file root/victim outside it:

- nobody's symbolic link as the log's name or as a directory on the way to
  a root file, and nobody's hard link of a root file (a log with two names),
  are refused: "Konnte LogFile nicht oeffnen" (result 6), the root file byte
  for byte as it was;
- the administrator's links and nobody's link to nobody's own file are
  followed and trimmed as before;
- a log's name swapped for nobody's link between two runs, right before the
  program opens it, after it was read, right before the program's own
  append to it, a directory on the way swapped after the program passed it, and a thread that swaps the log's name between a
  file and a link while the program trims again and again: the root file
  never changes.

Needs root (SKIP without it, FAIL when CI=true)."""

import errno
import os
import pwd
import signal
import stat
import subprocess
import sys
import tempfile
import threading

from harness import (BANNER, FAULT_KEPT, FAULT_LOG, MSG_REPLACE_FAILED, RECORD, TRIMMERS,
                     WORK_FILE, Case, announce, diff_bytes, fault_env, fault_shim, file_detail,
                     have_faketime, log_not_opened, skip, parse_args, run_case, run_named, run_program,
                     read_file, start_program, summary, wait_stopped)

OPTS = parse_args()
STOPPEL = os.path.abspath(OPTS.stoppel)
VICTIM = "root/victim"
LINES = TRIMMERS[0]  # ByLines, which needs no faked clock
SWAP_RUNS = 200
DEADLINE = 60  # seconds a stopped program may take to stop before the case counts as hung


def refusal():
    """Why this machine cannot run the tests, or None."""
    if os.geteuid() != 0:
        return "files of another user need root"
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        return "there is no user nobody"
    return None


def nobody():
    return pwd.getpwnam("nobody").pw_uid


# ---- Building the directory ----------------------------------------------

def user_dir(tmp):
    """u/, owned by nobody, as a daemon's log directory is."""
    os.makedirs(os.path.join(tmp, "u"), exist_ok=True)
    os.chown(os.path.join(tmp, "u"), nobody(), -1)


def give(tmp, rel):
    os.chown(os.path.join(tmp, rel), nobody(), -1)


def link(tmp, rel, target, owner):
    path = os.path.join(tmp, rel)
    os.symlink(target, path)
    os.lchown(path, owner, -1)


def write(tmp, rel, data):
    with open(os.path.join(tmp, rel), "wb") as f:
        f.write(data)


def swap_in_link(tmp, rel, target):
    """Replaces the entry `rel` at once by nobody's link to `target`."""
    link(tmp, rel + ".new", target, nobody())
    os.rename(os.path.join(tmp, rel + ".new"), os.path.join(tmp, rel))


# ---- One run each: who owns the link, where it leads ----------------------

def nobodys_link(rel, target):
    return lambda tmp: link(tmp, rel, target, nobody())


def admins_link(rel, target):
    return lambda tmp: link(tmp, rel, target, 0)


def hard_link(tmp):
    os.link(os.path.join(tmp, VICTIM), os.path.join(tmp, "u/app.log"))


def with_own_file(rel, make):
    """nobody's own file `rel` (already written), then `make`."""
    def setup(tmp):
        give(tmp, rel)
        make(tmp)
    return setup


# (name, setup after u/ exists, log path, file that is trimmed or None)
LINK_CASES = [
    ("nobody's symbolic link as the log's name to a root file",
     nobodys_link("u/app.log", "../root/victim"), "u/app.log", None),
    ("nobody's absolute symbolic link as the log's name to a root file",
     lambda tmp: link(tmp, "u/app.log", os.path.join(tmp, VICTIM), nobody()), "u/app.log", None),
    ("nobody's symbolic link as a directory on the way to a root file",
     nobodys_link("u/d", "../root"), "u/d/victim", None),
    ("nobody's link to nobody's link to a root file",
     lambda tmp: (link(tmp, "u/b", "../root/victim", nobody()),
                  link(tmp, "u/app.log", "b", nobody())), "u/app.log", None),
    ("nobody's hard link of a root file", hard_link, "u/app.log", None),
    ("the administrator's symbolic link to a root file",
     admins_link("u/app.log", "../root/victim"), "u/app.log", VICTIM),
    ("the administrator's symbolic link as a directory on the way",
     admins_link("u/d", "../root"), "u/d/victim", VICTIM),
    ("nobody's symbolic link to nobody's own file",
     with_own_file("u/own.log", nobodys_link("u/app.log", "own.log")), "u/app.log", "u/own.log"),
    ("nobody's symbolic link as a directory on the way to nobody's own file",
     with_own_file("u/sub/own.log", nobodys_link("u/d", "sub")), "u/d/own.log", "u/sub/own.log"),
]


def entries_kept(tmp):
    """The names of every symbolic link under `tmp`, with text and owner."""
    found = {}
    for root, dirs, names in os.walk(tmp):
        for name in names + dirs:
            path = os.path.join(root, name)
            if os.path.islink(path):
                found[os.path.relpath(path, tmp)] = (os.readlink(path), os.lstat(path).st_uid)
    return found


FOREIGN_LINK = "symbolischer Verweis eines anderen Benutzers, wird nicht verfolgt"
HARD_LINK = "hat mehrere Namen (harte Links), wird nicht gekürzt"


def replace_refused(path):
    """The replacement of a log whose path leads through a refused link by
    now: the log is not opened for writing."""
    return MSG_REPLACE_FAILED + file_detail(path, "keine Berechtigung")


def append_refused(path):
    """The replacement of a log whose name became a link after the log was
    opened for writing: the program's own append, which opens the name
    again and follows no link, is refused before the log is touched."""
    return MSG_REPLACE_FAILED + file_detail(path, "ein symbolischer Verweis steht an seiner Stelle")


def link_case(t, name, make, path, trimmed):
    seen = {}

    def setup(tmp):
        user_dir(tmp)
        make(tmp)
        seen["links"] = entries_kept(tmp)
        seen["victim"] = os.lstat(os.path.join(tmp, VICTIM))

    def check(tmp, _stdout):
        problems = []
        if entries_kept(tmp) != seen["links"]:
            problems.append(f"links changed: {seen['links']} -> {entries_kept(tmp)}")
        now, before = os.lstat(os.path.join(tmp, VICTIM)), seen["victim"]
        if (now.st_ino, now.st_uid, stat.S_IMODE(now.st_mode)) != \
                (before.st_ino, before.st_uid, stat.S_IMODE(before.st_mode)):
            problems.append("the root file is another file or changed owner or mode")
        return problems

    files = {VICTIM: FAULT_LOG}
    if trimmed and trimmed != VICTIM:
        files[trimmed] = FAULT_LOG
    expect = dict(files)
    if trimmed:
        expect[trimmed] = FAULT_KEPT
        out = announce(path) + t.report + summary(1)
    else:
        cause = HARD_LINK if "hard link" in name else FOREIGN_LINK
        out = announce(path) + log_not_opened(path, cause) + summary(1, 1)
    return Case(f"{t.kind}: {name}", config=t.config(path), files=files, faketime=t.faketime,
                setup=setup, check=check, stdout=out, expect_files=expect)


def link_tests():
    tests = []
    for t in TRIMMERS:
        for name, make, path, trimmed in LINK_CASES:
            case = link_case(t, name, make, path, trimmed)
            if case.faketime and not have_faketime():
                print(f"skip {case.name} (faketime is not installed)")
                continue
            tests.append((case.name, lambda c=case: run_case(STOPPEL, c)))
    return tests


# ---- Swapped between two runs --------------------------------------------

def fresh_dir(tmp):
    """u/app.log, nobody's own file, and the root file."""
    user_dir(tmp)
    os.makedirs(os.path.join(tmp, "root"))
    write(tmp, VICTIM, FAULT_LOG)
    write(tmp, "u/app.log", FAULT_LOG)
    give(tmp, "u/app.log")


def run_lines(tmp, cfg_name="test.cfg"):
    write(tmp, cfg_name, LINES.config("u/app.log"))
    return run_program(STOPPEL, [cfg_name], tmp)


def outcome(proc, expected):
    problems = []
    if proc.returncode != 0 or proc.stderr:
        problems.append(f"status {proc.returncode}, error output {proc.stderr!r}")
    if proc.stdout != BANNER + expected:
        problems.append(diff_bytes("standard output", BANNER + expected, proc.stdout))
    return problems


def swapped_between_runs():
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
        fresh_dir(tmp)
        problems = outcome(run_lines(tmp), announce("u/app.log") + LINES.report + summary(1))
        if read_file(tmp, "u/app.log") != FAULT_KEPT:
            problems.append("the first run did not trim nobody's own log")
        swap_in_link(tmp, "u/app.log", "../root/victim")
        problems += outcome(run_lines(tmp),
                            announce("u/app.log") + log_not_opened("u/app.log", FOREIGN_LINK) +
                            summary(1, 1))
        if read_file(tmp, VICTIM) != FAULT_LOG:
            problems.append(diff_bytes("the root file", FAULT_LOG, read_file(tmp, VICTIM)))
        return problems


# ---- Swapped at a chosen moment of a run (the fault shim stops it) ---------

def stopped_run(tmp, config, call, path, action, skip_calls=0):
    """Runs the program stopped once before `call` on `path` (after
    `skip_calls` such calls), does `action(tmp)` then, and gives its
    status, output and error output."""
    write(tmp, "test.cfg", config)
    proc = start_program(STOPPEL, ["test.cfg"], tmp,
                         env_extra=fault_env(fault_shim(STOPPEL), call, path, "STOP",
                                             skip_calls=skip_calls))
    try:
        stopped = wait_stopped(proc)
        if stopped:
            action(tmp)
        proc.send_signal(signal.SIGCONT)
        out, err = proc.communicate(timeout=DEADLINE)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return stopped, subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


def move_aside(rel):
    def action(tmp):
        os.rename(os.path.join(tmp, rel), os.path.join(tmp, rel + ".old"))
    return action


def then(*actions):
    def action(tmp):
        for a in actions:
            a(tmp)
    return action


def name_swapped(call, path, tail, skip_calls=0):
    """nobody's own log u/app.log is moved aside and its name given to
    nobody's link to the root file, once the program stopped before `call`
    on `path`; the program's output after its first line is `tail`."""
    def make(tmp):
        fresh_dir(tmp)
        action = then(move_aside("u/app.log"),
                      lambda t: swap_in_link(t, "u/app.log", "../root/victim"))
        return (LINES.config("u/app.log"), call, path, action, announce("u/app.log") + tail,
                {"u/app.log.old": FAULT_LOG, f"u/{RECORD}": None}, skip_calls)
    return make


def directory_swap_after_passed(tmp):
    """u/d is nobody's directory holding nobody's log; once the program has
    passed it, it becomes nobody's link to root/, where the root file has
    the log's name. The program reads the log it reached, but the path now
    leads to the root file: the replacement is refused."""
    user_dir(tmp)
    os.makedirs(os.path.join(tmp, "root"))
    write(tmp, "root/app.log", FAULT_LOG)
    os.makedirs(os.path.join(tmp, "u/d"))
    give(tmp, "u/d")
    write(tmp, "u/d/app.log", FAULT_LOG)
    give(tmp, "u/d/app.log")
    action = then(move_aside("u/d"), lambda t: swap_in_link(t, "u/d", "../root"))
    return (LINES.config("u/d/app.log"), "open", "u/d/app.log", action,
            announce("u/d/app.log") + LINES.report + replace_refused("u/d/app.log") + summary(1, 1),
            {"root/app.log": FAULT_LOG, "u/d.old/app.log": FAULT_LOG}, 0)


MOMENTS = [
    ("the log's name swapped for nobody's link right before it is opened",
     name_swapped("open", "u/app.log", log_not_opened("u/app.log", FOREIGN_LINK) + summary(1, 1))),
    ("the log's name swapped for nobody's link after the log was read",
     name_swapped("close", f"u/{WORK_FILE}",
                  LINES.report + replace_refused("u/app.log") + summary(1, 1))),
    # The third open of the log opens it for the program's own append.
    ("the log's name swapped for nobody's link right before the program's own append",
     name_swapped("open", "u/app.log",
                  LINES.report + append_refused("u/app.log") + summary(1, 1), 2)),
    ("a directory on the way swapped for nobody's link after it was passed",
     directory_swap_after_passed),
]


def moment_test(make):
    def test():
        with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
            config, call, path, action, expected, files, skip_calls = make(tmp)
            files = dict(files)
            if os.path.exists(os.path.join(tmp, VICTIM)):
                files[VICTIM] = FAULT_LOG
            stopped, proc = stopped_run(tmp, config, call, path, action, skip_calls)
            problems = [] if stopped else [f"the program did not stop before {call} on {path}"]
            problems += outcome(proc, expected)
            for rel, content in files.items():
                if read_file(tmp, rel) != content:
                    problems.append(diff_bytes(rel, content, read_file(tmp, rel) or b""))
            return problems
    return test


# ---- A thread swaps the log's name while the program trims ----------------

class Swapper(threading.Thread):
    """Puts in the log's place, one after the other and each in one step,
    nobody's own file with FAULT_LOG and nobody's link to the root file,
    until told to stop. `swaps` counts what it did."""

    def __init__(self, tmp):
        super().__init__(daemon=True)
        self.tmp = tmp
        self.swaps = 0
        self.stop = False
        self.error = None
        self.changed = threading.Condition()

    def run(self):
        try:
            while not self.stop:
                if self.swaps % 2 == 0:
                    write(self.tmp, "u/app.log.new", FAULT_LOG)
                    give(self.tmp, "u/app.log.new")
                    os.rename(os.path.join(self.tmp, "u/app.log.new"),
                              os.path.join(self.tmp, "u/app.log"))
                else:
                    swap_in_link(self.tmp, "u/app.log", "../root/victim")
                with self.changed:
                    self.swaps += 1
                    self.changed.notify_all()
        except Exception as e:  # reported by the test
            self.error = e
            with self.changed:
                self.changed.notify_all()

    def wait_for(self, count):
        """Until `count` swaps are done (or the thread failed)."""
        with self.changed:
            self.changed.wait_for(lambda: self.swaps >= count or self.error is not None)


def swapped_during_runs():
    outcomes = {
        announce("u/app.log") + LINES.report + summary(1): "trimmed",
        announce("u/app.log") + log_not_opened("u/app.log", FOREIGN_LINK) + summary(1, 1):
            "refused at the open",
        # The swap gives the file a second name for a moment.
        announce("u/app.log") + log_not_opened("u/app.log", HARD_LINK) + summary(1, 1):
            "refused at the open, two names",
        announce("u/app.log") + LINES.report + replace_refused("u/app.log") + summary(1, 1):
            "refused at the replacement",
        # The name was swapped back to a new file of nobody's before the
        # replacement looked: that is not the file that was read.
        announce("u/app.log") + LINES.report + MSG_REPLACE_FAILED +
        file_detail("u/app.log", "ist nicht mehr die Datei, die gelesen wurde") + summary(1, 1):
            "refused at the replacement, another file",
        # A swap can give the file a second name for a moment there, too.
        announce("u/app.log") + LINES.report + MSG_REPLACE_FAILED +
        file_detail("u/app.log", "hat mehrere Namen (harte Links)") + summary(1, 1):
            "refused at the replacement, two names",
        # The name became the link after the log was opened for writing.
        announce("u/app.log") + LINES.report + append_refused("u/app.log") + summary(1, 1):
            "refused at the program's own append",
    }
    with tempfile.TemporaryDirectory(prefix="stoppel-e2e-") as tmp:
        fresh_dir(tmp)
        write(tmp, "test.cfg", LINES.config("u/app.log"))
        before = os.lstat(os.path.join(tmp, VICTIM))
        swapper = Swapper(tmp)
        swapper.start()
        problems, counts = [], {}
        try:
            for n in range(SWAP_RUNS):
                # Every run starts after two more swaps, so the name keeps
                # changing while the runs go on.
                swapper.wait_for(2 * (n + 1))
                if swapper.error is not None:
                    break
                proc = run_program(STOPPEL, ["test.cfg"], tmp)
                seen = outcomes.get(proc.stdout[len(BANNER):]) if proc.stdout.startswith(
                    BANNER) else None
                if proc.returncode != 0 or proc.stderr or seen is None:
                    problems.append(f"run {n}: status {proc.returncode}, output {proc.stdout!r}, "
                                    f"error output {proc.stderr!r}")
                    break
                counts[seen] = counts.get(seen, 0) + 1
        finally:
            swapper.stop = True
            swapper.join()
        if swapper.error is not None:
            problems.append(f"the swapping thread failed: {swapper.error!r}")
        if read_file(tmp, VICTIM) != FAULT_LOG:
            problems.append(diff_bytes("the root file", FAULT_LOG, read_file(tmp, VICTIM)))
        now = os.lstat(os.path.join(tmp, VICTIM))
        if (now.st_ino, now.st_uid) != (before.st_ino, before.st_uid):
            problems.append("the root file is another file or changed its owner")
        print(f"     {sum(counts.values())} runs during {swapper.swaps} swaps: {counts}")
        return problems


def main():
    why = refusal()
    if why:
        skip(why)
    tests = link_tests()
    tests.append(("ByLines: the log's name swapped for nobody's link between two runs",
                  swapped_between_runs))
    tests += [(f"ByLines: {name}", moment_test(make)) for name, make in MOMENTS]
    tests.append(("ByLines: the log's name swapped between a file and nobody's link "
                  "while the program trims again and again", swapped_during_runs))
    passed, failed = run_named(tests, OPTS.only)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
