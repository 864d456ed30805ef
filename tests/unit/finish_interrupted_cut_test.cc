// The recovery of a replacement that a run left unfinished
// (rewrite/finish_interrupted_cut.h), on the in-memory Env: after a crash
// before every call of a replacement (killed, or power lost and restarted
// with another device number), the next run leaves the log either as it was
// or with exactly its new content, and the lines appended since; and a
// record is never applied to another file than the one it names.
#include "rewrite/finish_interrupted_cut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "memory_env.h"
#include "replacement_fixture.h"
#include "rewrite/replace_log.h"
#include "test_support.h"

namespace replacement_test {
namespace {

TEST(FinishInterruptedCut, TheNextRunFinishesWhereverTheRunStops) {
  const ReplacementSetup scenarios[] = {
      {"the collapse, new content from the log", 4, Content::kWritten, [](MemoryEnv&) {}},
      {"the collapse, new content from the synced work file", 9, Content::kWritten,
       [](MemoryEnv&) {}},
      {"the collapse, sources not known", 4, Content::kWrittenSourcesUnknown, [](MemoryEnv&) {}},
      {"the cut to length", 4, Content::kWritten,
       [](MemoryEnv& env) { env.set_collapse_supported(false); }},
      {"the cut to length, keeping more than it cuts", 9, Content::kWritten,
       [](MemoryEnv& env) { env.set_collapse_supported(false); }},
      {"reads and writes instead of the kernel's copy", 4, Content::kWritten,
       [](MemoryEnv& env) { env.set_copy_supported(false); }},
      {"the collapse, new content only listed", 4, Content::kListed, [](MemoryEnv&) {}},
      {"the collapse, new content only listed, over its own blocks", 9, Content::kListed,
       [](MemoryEnv&) {}},
      {"the cut to length, new content only listed", 4, Content::kListed,
       [](MemoryEnv& env) { env.set_collapse_supported(false); }},
  };
  const std::string kAppended = "late 1\nlate 2\n";
  for (const ReplacementSetup& s : scenarios) {
    Replacement clean(s.keep, s.content);
    s.arrange(clean.env());
    ASSERT_EQ(clean.Run().outcome, ReplaceOutcome::kReplaced) << s.what;
    const int calls = clean.calls();
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(testing::Message()
                   << s.what << ": before call " << n << " (" << clean.CallNumber(n) << ")");
      Replacement replacement(s.keep, s.content);
      s.arrange(replacement.env());
      replacement.CrashBefore(n);
      replacement.Run();
      ASSERT_TRUE(replacement.env().faults().crashed());
      for (View view : {View::kNow, View::kDurable}) {
        SCOPED_TRACE(view == View::kNow ? "killed" : "power lost, restarted with another device");
        NextRun next = RecoverFrom(replacement.env().CrashPicture(view), kAppended,
                                   view == View::kNow ? 1 : 2);
        testenv::Image after = next.env.Picture(View::kNow);
        // Either the log was never touched (and the record, if any, goes),
        // or it holds exactly its new content and the lines appended since.
        const std::optional<std::string> log = after.File(kLog);
        EXPECT_TRUE(log == kOld + kAppended || log == replacement.New() + kAppended)
            << testsupport::Escaped(log.value_or("(none)"));
        EXPECT_TRUE(next.result.outcome == RecoveryOutcome::kNoRecord ||
                    next.result.outcome == RecoveryOutcome::kNothingLeft ||
                    next.result.outcome == RecoveryOutcome::kFinished)
            << static_cast<int>(next.result.outcome) << " errno "
            << (next.result.failure ? next.result.failure->error : 0) << " problem "
            << static_cast<int>(next.result.problem);
        EXPECT_EQ(after.File(kRecord), std::nullopt);
        if (next.result.outcome != RecoveryOutcome::kNoRecord) {
          EXPECT_EQ(after.File(kWork), std::nullopt);
        }
      }
    }
  }
}

TEST(FinishInterruptedCut, NeverAppliesARecordToAnotherFileOfTheSameInodeNumber) {
  // Wherever the run stops with its record left, the log's name leads to a
  // file of the same inode number but born later (the log was removed and
  // its number given again): the record is kept and the file is left as it
  // is. So is a work file that the record names but that is another now.
  const std::string kAppended = "late 1\n";
  for (Content content : {Content::kWritten, Content::kListed}) {
    Replacement clean(9, content);
    ASSERT_EQ(clean.Run().outcome, ReplaceOutcome::kReplaced);
    for (int n = 1; n <= clean.calls(); ++n) {
      SCOPED_TRACE(testing::Message() << "before call " << n << " (" << clean.CallNumber(n) << ")");
      Replacement replacement(9, content);
      replacement.CrashBefore(n);
      replacement.Run();
      testenv::Image left = replacement.env().CrashPicture(View::kNow);
      if (!left.File(kRecord) || left.File(kRecord)->empty()) continue;
      for (const std::string& reborn : {kLog, kWork}) {
        SCOPED_TRACE(reborn + " born again");
        if (!left.File(reborn)) continue;
        testenv::Image changed = left;
        changed.births[reborn] += 1000;
        if (reborn == kWork) {  // another file, of other bytes
          changed.files[kWork] = std::string(changed.files[kWork].size(), 'X');
        }
        NextRun next = RecoverFrom(changed, kAppended);
        testenv::Image after = next.env.Picture(View::kNow);
        if (reborn == kLog) {
          EXPECT_EQ(next.result.outcome, RecoveryOutcome::kKept);
          EXPECT_EQ(after.File(kLog), *left.File(kLog) + kAppended);
          EXPECT_EQ(after.File(kRecord + ".kept"), left.File(kRecord));
        } else if (next.result.outcome == RecoveryOutcome::kFinished) {
          // The new content came from the log: the work file in its place
          // was not read, and the log holds exactly its new content.
          EXPECT_EQ(after.File(kLog), replacement.New() + kAppended);
        } else {
          // The log was not marked (nothing to do), or the new content
          // would have come from that work file (kept).
          EXPECT_TRUE(next.result.outcome == RecoveryOutcome::kNothingLeft ||
                      next.result.outcome == RecoveryOutcome::kKept)
              << static_cast<int>(next.result.outcome);
          EXPECT_EQ(after.File(kLog), *left.File(kLog) + kAppended);
        }
      }
    }
  }
}

}  // namespace
}  // namespace replacement_test
