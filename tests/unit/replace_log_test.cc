// The replacement of a log by its work file (rewrite/replace_log.h), on the
// in-memory Env: every way it can fail, with what it gives and what is left
// for the next run (which FinishInterruptedCut finishes); and lines that a
// writer appends at each moment.
#include "rewrite/replace_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "memory_env.h"
#include "replacement_fixture.h"
#include "rewrite/finish_interrupted_cut.h"

namespace replacement_test {
namespace {

using rewrite::FailureCause;
using rewrite::FailurePlace;
using rewrite::RewriteFailure;

// A failed call of the operating system with `error`, at `place`.
RewriteFailure CallFailed(int error, FailurePlace place = FailurePlace::kLog) {
  return {FailureCause::kSystemCall, place, error};
}

// A failure the replacement found itself.
RewriteFailure Found(FailureCause cause) {
  // The error is 0 because no system call gave an errno. The place is kLog even for
  // kWorkFileReplaced, and the tests below compare all three members, so a replacement that told
  // kWorkFile there would fail them.
  return {cause, FailurePlace::kLog, 0};
}

// The number of kept lines picks the source of the new content. Keeping 4 lines leaves bytes 54 to
// 90 of the log, 36 bytes whose whole 16-byte blocks end at 32, so the range lies beyond them and
// can stay in the log. Keeping 9 leaves bytes 9 to 90, 81 bytes with whole blocks up to 80, so the
// range would be overwritten while in use and the work file has to supply it.
TEST(ReplaceLog, ReplacesTheLogAndLeavesNoRecord) {
  const ReplacementSetup cases[] = {
      {"the new content comes from the log's own bytes", 4, Content::kWritten, [](MemoryEnv&) {}},
      {"the new content comes from the synced work file", 9, Content::kWritten, [](MemoryEnv&) {}},
      {"the sources of the new content are not known", 4, Content::kWrittenSourcesUnknown,
       [](MemoryEnv&) {}},
      {"no collapse on this file system: the log is cut to length", 4, Content::kWritten,
       [](MemoryEnv& env) { env.set_collapse_supported(false); }},
      {"no space reservation on this file system", 4, Content::kWritten,
       [](MemoryEnv& env) { env.set_reserve_supported(false); }},
      {"no kernel copy on this file system", 4, Content::kWritten,
       [](MemoryEnv& env) { env.set_copy_supported(false); }},
      {"the kernel's copy fails: reads and writes place it", 4, Content::kWritten,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, "app.log", EIO); }},
      // The work file is never written: the collapse keeps the ranges.
      {"the new content only listed: copied within the log", 4, Content::kListed,
       [](MemoryEnv& env) {
         // Both ways of putting bytes into the work file are made to fail, so the run can only end
         // in kReplaced if it never tries either of them.
         for (Call call : {Call::kWriteAt, Call::kCopyRange}) env.faults().Fail(call, kWork, EIO);
       }},
      {"the new content only listed, over its own blocks: the work file is filled", 9,
       Content::kListed, [](MemoryEnv&) {}},
      {"the new content only listed, the log cut to length: the work file is filled", 4,
       Content::kListed, [](MemoryEnv& env) { env.set_collapse_supported(false); }},
  };
  for (const ReplacementSetup& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh Env, so that a failure arranged for one cannot reach the next. The
    // arranging comes after the constructor, which makes the files, and before Run.
    Replacement replacement(c.keep, c.content);
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kReplaced);
    EXPECT_EQ(replacement.Now(kLog), replacement.New());
    EXPECT_EQ(replacement.Now(kRecord), std::nullopt);
    // The durable picture already holds the new log.
    EXPECT_EQ(replacement.env().Picture(View::kDurable).File(kLog), replacement.New());
  }
}

// Up to the program's own append nothing in the log has changed, so a failure there must give
// kUnchanged with the errno of the failed call, and must leave no record that would send the next
// run into a recovery.
TEST(ReplaceLog, AFailureBeforeTheLogIsTouchedLeavesItAndNoRecord) {
  struct Case {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
    int error;
    // What the log must hold afterwards. It is kOld except where another writer added "late\n"
    // first: those 5 bytes belong to the log, so 95 bytes have to survive the failed run.
    std::string log;
  };
  const Case cases[] = {
      {"the log cannot be opened for writing",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "app.log", EACCES); }, EACCES, kOld},
      {"the opened log cannot be examined",
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kLog, EIO, 1); }, EIO, kOld},
      {"the work file cannot be opened",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "$cuttemp.$$$", EIO); }, EIO, kOld},
      {"the work file cannot be examined",
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kWork, EIO); }, EIO, kOld},
      {"the first look for appended lines fails",
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kLog, EIO, 2); }, EIO, kOld},
      {"the lines appended before the replacement cannot be caught up",
       [](MemoryEnv& env) {
         // The request says that the log was read up to byte 90. The appended line puts bytes
         // beyond that, which gives the replacement something to copy into the work file and so a
         // copy that can fail.
         env.AppendByAnother(kLog, "late\n");
         env.faults().Fail(Call::kCopyRange, kWork, ENOSPC);
       },
       ENOSPC, kOld + "late\n"},
      {"no space can be reserved",
       [](MemoryEnv& env) { env.faults().Fail(Call::kReserve, "app.log", ENOSPC); }, ENOSPC, kOld},
      {"the record cannot be made",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "$cuttemp.rec", ENOSPC); }, ENOSPC,
       kOld},
      {"the record cannot be synced",
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "$cuttemp.rec", EIO); }, EIO, kOld},
      {"the directory cannot be synced",
       [](MemoryEnv& env) { env.faults().Fail(Call::kSync, kDir, EIO); }, EIO, kOld},
      {"an entry is in the record's place",
       [](MemoryEnv& env) { env.tree().AddSymlink(kRecord, "app.log"); }, EEXIST, kOld},
      {"the log cannot be opened for appending",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "app.log", EACCES, 1); }, EACCES, kOld},
      {"the program's own append fails",
       [](MemoryEnv& env) { env.faults().Fail(Call::kWrite, "app.log", ENOSPC); }, ENOSPC, kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement;
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
    EXPECT_EQ(result.failure, CallFailed(c.error));
    EXPECT_EQ(replacement.Now(kLog), c.log);
    // EEXIST marks the one case that puts a symbolic link at the record's path itself.
    const bool planted = c.error == EEXIST;
    // Without a planted entry this asks that no record exists. In the EEXIST case both sides are
    // true whatever Now gives, so the link that the test put there is not taken for a record left
    // behind.
    EXPECT_EQ(replacement.Now(kRecord).has_value() || planted, planted);
  }
}

// Where the record must point to the work file, a new content only listed
// is written into it first; a failure there is the log's read or the work
// file's write, and leaves the log as it was.
TEST(ReplaceLog, FillingTheWorkFileFailsBeforeTheLogIsTouched) {
  struct Case {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
    int error;
    FailurePlace where;
  };
  const Case cases[] = {
      {"no space for the work file",
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, kWork, ENOSPC); }, ENOSPC,
       FailurePlace::kWorkFile},
      {"the work file cannot be synced",
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, kWork, EIO); }, EIO,
       FailurePlace::kWorkFile},
      {"the log's kept part cannot be read",
       [](MemoryEnv& env) {
         // With the kernel's copy available the log's bytes would go over without a ReadAt.
         // Switching it off forces reads and writes, so that the failure armed on the next line is
         // met.
         env.set_copy_supported(false);
         env.faults().Fail(Call::kReadAt, kLog, EIO);
       },
       EIO, FailurePlace::kReadingLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nine kept lines, only listed, make the filling necessary: the range starts at byte 9, below
    // 80, where the whole blocks of the 81 new bytes end. With four lines the range would stay in
    // the log and the work file would not be written.
    Replacement replacement(9, Content::kListed);
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
    EXPECT_EQ(result.failure, CallFailed(c.error, c.where));
    EXPECT_EQ(replacement.Now(kLog), kOld);
    EXPECT_EQ(replacement.Now(kRecord), std::nullopt);
  }
}

// From the program's own append on, the log may hold bytes that are neither the old nor the new
// content. The outcome is then kPending and the record must stay, since it is what the next run
// works from.
TEST(ReplaceLog, AFailureAfterTheLogIsTouchedIsFinishedByTheNextRun) {
  struct Case {
    const char* what;
    int keep;
    std::function<void(MemoryEnv&)> arrange;
    RewriteFailure failure;
  };
  const Case cases[] = {
      {"the program's own append is short", 4,
       [](MemoryEnv& env) { env.faults().Limit(Call::kWrite, "app.log", 20); },
       RewriteFailure{FailureCause::kAppendCutShort}},
      {"where the program's own append landed is unknown", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kPosition, kLog, EIO); }, CallFailed(EIO)},
      {"the kernel's copy into the log finds no space", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, "app.log", ENOSPC); },
       CallFailed(ENOSPC)},
      {"a write into the log fails", 9,
       [](MemoryEnv& env) {
         // Without the kernel's copy the new content reaches the log through WriteAt, the call
         // that fails here.
         env.set_copy_supported(false);
         env.faults().Fail(Call::kWriteAt, "app.log", EIO);
       },
       CallFailed(EIO)},
      {"the overwritten log cannot be synced", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "app.log", EIO, 1); },
       CallFailed(EIO)},
      {"the collapse fails", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCollapse, "app.log", EIO, 1); },
       CallFailed(EIO)},
      {"the cut to length fails", 4,
       [](MemoryEnv& env) {
         // The log is only cut to length where it cannot be collapsed, so the truncate call that
         // fails on the next line needs this setting first.
         env.set_collapse_supported(false);
         env.faults().Fail(Call::kTruncate, "app.log", EIO);
       },
       CallFailed(EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement(c.keep);
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kPending);
    EXPECT_EQ(result.failure, c.failure);
    // An ASSERT, because without the record the recovery below has nothing to finish. It ends the
    // whole test, so the cases after a failing one are not run.
    ASSERT_TRUE(replacement.Now(kRecord).has_value());
    // The next run, with a writer's lines since, finishes it.
    NextRun next = RecoverFrom(replacement.env().Picture(View::kNow), "late\n");
    // RecoverFrom loads the picture into a new MemoryEnv, so the failure armed for the first run
    // is gone and the recovery can go through.
    EXPECT_EQ(next.result.outcome, RecoveryOutcome::kFinished);
    EXPECT_EQ(next.result.log_name, "app.log");
    testenv::Image after = next.env.Picture(View::kNow);
    EXPECT_EQ(after.File(kLog), replacement.New() + "late\n");
    // A finished recovery clears up both files, the record and the work file, so that a later run
    // finds no trace of the cut.
    EXPECT_EQ(after.File(kRecord), std::nullopt);
    EXPECT_EQ(after.File(kWork), std::nullopt);
  }
}

TEST(ReplaceLog, WritesNothingIntoAnotherFileAtTheLogsPath) {
  Replacement replacement;
  // The log was rotated away after it was read.
  replacement.env().RenameByAnother(kLog, "/logs/app.log.1");
  // The request carries the inode that the log had when the fixture made it. The file added here
  // has the same path but another inode, which is how the replacement can tell them apart. The
  // rename has to come first to free the path.
  replacement.env().tree().AddFile(kLog, "another file\n");
  ReplaceResult result = replacement.Run();
  EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
  EXPECT_EQ(result.failure, Found(FailureCause::kLogReplaced));
  EXPECT_EQ(replacement.Now(kLog), "another file\n");
  // The rotated file is the one that was read, but it must not be written to either, as it is no
  // longer at the log's path.
  EXPECT_EQ(replacement.Now("/logs/app.log.1"), kOld);
}

TEST(ReplaceLog, WritesNothingFromAWorkFileThatIsNotTheOneMade) {
  struct Case {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
    RewriteFailure failure;
  };
  const Case cases[] = {
      {"another file under its name",
       [](MemoryEnv& env) {
         env.RenameByAnother(kWork, "/logs/moved");
         env.tree().AddFile(kWork, "planted\n");
       },
       Found(FailureCause::kWorkFileReplaced)},
      {"a symbolic link under its name",
       [](MemoryEnv& env) {
         env.RenameByAnother(kWork, "/logs/moved");
         // The link leads to the very work file that this run made, so its inode would match if
         // the link were followed. The expected ELOOP shows that the link itself is refused,
         // before any comparison of identities.
         env.tree().AddSymlink(kWork, "moved");
       },
       CallFailed(ELOOP)},
      {"a FIFO under its name",
       [](MemoryEnv& env) {
         env.RenameByAnother(kWork, "/logs/moved");
         env.tree().AddSpecial(kWork);
       },
       CallFailed(ENXIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement;
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(replacement.Now(kLog), kOld);
  }
}

TEST(ReplaceLog, LeavesALogThatAnotherCutShortUnchanged) {
  Replacement replacement;
  // Two lines are 18 bytes, fewer than the 90 that the request says were read, while the inode
  // must still match for this cause to be told instead of kLogReplaced.
  replacement.env().RewriteByAnother(kLog, Lines(1, 2));
  ReplaceResult result = replacement.Run();
  EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
  EXPECT_EQ(result.failure, Found(FailureCause::kLogCutShort));
  EXPECT_EQ(replacement.Now(kLog), Lines(1, 2));
}

TEST(ReplaceLog, CarriesLinesAppendedAtEveryMoment) {
  // The mixed line ends and the missing last newline show that appended bytes are carried as they
  // are, not line by line.
  const std::string kLate = "late 1\nlate 2\r\nlate 3";  // the last line not finished
  struct Case {
    const char* what;
    Call call;  // the writer appends right before this call on the log
    // How many such calls on the log pass before the writer appends. The log sees two collapse
    // calls, one before the record is made and the real one, so skip 0 and skip 1 pick different
    // moments.
    int skip;
    bool collapse;
  };
  const Case cases[] = {
      {"at the first look", Call::kStat, 1, true},
      {"before the record is made", Call::kCollapse, 0, true},
      {"between the look and the program's own append", Call::kWrite, 0, true},
      {"after the program's own append", Call::kSyncData, 0, true},
      {"while the log is overwritten", Call::kStartWriteBack, 0, true},
      {"right before the collapse", Call::kCollapse, 1, true},
      {"at the first look, cut to length", Call::kStat, 1, false},
      {"while the log is overwritten, cut to length", Call::kStartWriteBack, 0, false},
      {"right before the cut to length", Call::kTruncate, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement;
    MemoryEnv& env = replacement.env();
    env.set_collapse_supported(c.collapse);
    // The hook has to act once only, as the expected log holds kLate a single time. The test below
    // passes -1 as a further argument to have it act before every call.
    env.faults().Before(
        c.call, kLog, [&env, &kLate] { env.AppendByAnother(kLog, kLate); }, c.skip);
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kReplaced);
    // A line appended right before the cut to length is lost there: the
    // known window of file systems that cannot collapse.
    EXPECT_EQ(replacement.Now(kLog), replacement.New() + (c.call == Call::kTruncate ? "" : kLate));
  }
}

TEST(ReplaceLog, LeavesTheCutToTheNextRunWhenAWriterAlwaysComesFirst) {
  // A writer appends a line right before every append of the program's
  // own, so that none lands where the collapse needs it: the log is left
  // marked, and the next run, once the writer pauses, finishes it with
  // every line once.
  Replacement replacement;
  MemoryEnv& env = replacement.env();
  int appended = 0;
  env.faults().Before(
      Call::kWrite, kLog,
      [&] {
        env.AppendByAnother(kLog, "w\n");
        ++appended;
      },
      0, -1);
  ReplaceResult result = replacement.Run();
  EXPECT_EQ(result.outcome, ReplaceOutcome::kPending);
  // No call failed and no cause was found, so a pending outcome can come without a failure.
  // Callers cannot take an empty failure as success.
  EXPECT_EQ(result.failure, std::nullopt);
  // The hook runs once before each append of the program's own, so this count is also the number
  // of tries after which the replacement gives up.
  EXPECT_EQ(appended, 1000);
  // No further lines are passed and the new Env has no hook, which stands for the writer's pause.
  NextRun next = RecoverFrom(env.Picture(View::kNow));
  EXPECT_EQ(next.result.outcome, RecoveryOutcome::kFinished);
  std::string expected = replacement.New();
  // The expected log is the 36 bytes of new content and then 1000 lines of 2 bytes, 2036 in all. A
  // line lost or carried twice in any of the tries would change that.
  for (int i = 0; i < appended; ++i) expected += "w\n";
  EXPECT_EQ(next.env.Picture(View::kNow).File(kLog), expected);
}

}  // namespace
}  // namespace replacement_test
