// The replacement of a log by its work file (rewrite/replace_log.h), on the
// in-memory Env: every way it can fail, with what it gives and what is left
// for the next run; lines that a writer appends at each moment; and a crash
// before every call, after which the next run's FinishInterruptedCut leaves
// the log either as it was or with exactly its new content.
#include "rewrite/replace_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "memory_env.h"
#include "rewrite/cut_record.h"
#include "rewrite/finish_interrupted_cut.h"
#include "test_support.h"
#include "textio/byte_range.h"

namespace {

using rewrite::FinishInterruptedCut;
using rewrite::RecoveryOutcome;
using rewrite::RecoveryResult;
using rewrite::ReplaceLog;
using rewrite::ReplaceOutcome;
using rewrite::ReplaceRequest;
using rewrite::ReplaceResult;

using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;

const std::string kDir = "/logs";
const std::string kLog = "/logs/app.log";
const std::string kWork = "/logs/$cuttemp.$$$";
const std::string kRecord = "/logs/$cuttemp.rec";
constexpr int64_t kBlock = 16;

// Lines of nine bytes: "line 01x\n" ...
std::string Lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "x\n";
  }
  return text;
}

// The log of ten lines (90 bytes, not a whole number of 16-byte blocks).
const std::string kOld = Lines(1, 10);

// The descriptor that an open gave; none (-1) where it failed, as every
// call does from a crash point on.
os::UniqueFd Opened(const os::Result<int>& opened) {
  return os::UniqueFd(opened.ok() ? *opened : -1);
}

// Runs `body` with `env` in use and the log's directory open as the
// replacement wants it.
template <typename Body>
auto InDirectory(MemoryEnv& env, Body body) {
  os::ScopedEnv use(env);
  os::UniqueFd directory = Opened(env.OpenAt(AT_FDCWD, kDir, O_PATH | O_DIRECTORY, 0));
  os::UniqueFd syncable = Opened(env.OpenAt(AT_FDCWD, kDir, O_RDONLY | O_DIRECTORY, 0));
  return body(directory.get(), syncable.get());
}

RecoveryResult Recover(MemoryEnv& env) {
  return InDirectory(env, [](int directory, int syncable) {
    return FinishInterruptedCut(directory, syncable, "$cuttemp.$$$");
  });
}

// How the trimmer hands over the new content: written into the work file,
// with the log ranges it came from told or not, or only listed as those
// ranges, the work file left empty.
enum class Content { kWritten, kWrittenSourcesUnknown, kListed };

// A log and its work file that keeps the last `keep` lines, in a MemoryEnv
// of 16-byte blocks; the work file as this run made it (not synced).
class Replacement {
 public:
  explicit Replacement(int keep = 4, Content content = Content::kWritten)
      : kept_from_(9 * (10 - keep)), content_(content) {
    env_.set_block_size(kBlock);
    env_.tree().AddDirectory(kDir);
    log_ino_ = env_.tree().AddFile(kLog, kOld);
    work_ino_ = env_.tree().AddFile(kWork, content == Content::kListed ? "" : New());
    env_.tree().Unsync(kWork);
    base_calls_ = env_.faults().calls();
  }

  MemoryEnv& env() { return env_; }
  std::string New() const { return kOld.substr(static_cast<size_t>(kept_from_)); }
  int calls() const { return env_.faults().calls() - base_calls_; }
  void CrashBefore(int n) { env_.faults().CrashBefore(base_calls_ + n); }
  const std::string& CallNumber(int n) const {
    return env_.faults().trace()[static_cast<size_t>(base_calls_ + n - 1)];
  }

  ReplaceResult Run() {
    const size_t open_before = env_.open_descriptors();
    ReplaceResult result = InDirectory(env_, [&](int directory, int syncable) {
      ReplaceRequest request;
      request.log_path = kLog;
      request.log_id = {1, log_ino_};
      request.directory = directory;
      request.syncable_directory = syncable;
      request.log_name = "app.log";
      request.work_name = "$cuttemp.$$$";
      request.work_id = {1, work_ino_};
      request.read_end = static_cast<int64_t>(kOld.size());
      if (content_ != Content::kWrittenSourcesUnknown) {
        request.sources =
            std::vector<textio::ByteRange>{{kept_from_, static_cast<int64_t>(kOld.size())}};
      }
      request.content_in_work_file = content_ != Content::kListed;
      return ReplaceLog(request);
    });
    EXPECT_EQ(env_.open_descriptors(), open_before) << "a descriptor was left open";
    return result;
  }

  std::optional<std::string> Now(const std::string& path) const {
    return env_.Picture(View::kNow).File(path);
  }

 private:
  MemoryEnv env_;
  int64_t kept_from_;
  Content content_;
  testenv::Ino log_ino_ = 0;
  testenv::Ino work_ino_ = 0;
  int base_calls_ = 0;
};

// The next run on what `env` holds in `view`: a new Env on that picture
// (its files with the device number `device`, as after a restart that found
// the disks in another order), lines appended by a writer, and
// FinishInterruptedCut.
struct NextRun {
  MemoryEnv env;
  RecoveryResult result;
};

NextRun RecoverFrom(const testenv::Image& left, const std::string& appended = "",
                    dev_t device = 1) {
  NextRun next;
  next.env.set_block_size(kBlock);
  next.env.set_device(device);
  next.env.tree().Load(left);
  if (!appended.empty()) next.env.AppendByAnother(kLog, appended);
  next.result = Recover(next.env);
  return next;
}

// A replacement keeping `keep` lines, its new content handed over as
// `content`, on a file system that `arrange` sets up.
struct ReplacementSetup {
  const char* what;
  int keep;
  Content content;
  std::function<void(MemoryEnv&)> arrange;
};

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
         for (Call call : {Call::kWriteAt, Call::kCopyRange}) env.faults().Fail(call, kWork, EIO);
       }},
      {"the new content only listed, over its own blocks: the work file is filled", 9,
       Content::kListed, [](MemoryEnv&) {}},
      {"the new content only listed, the log cut to length: the work file is filled", 4,
       Content::kListed, [](MemoryEnv& env) { env.set_collapse_supported(false); }},
  };
  for (const ReplacementSetup& c : cases) {
    SCOPED_TRACE(c.what);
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

TEST(ReplaceLog, AFailureBeforeTheLogIsTouchedLeavesItAndNoRecord) {
  struct Case {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
    int error;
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
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(replacement.Now(kLog), c.log);
    const bool planted = c.error == EEXIST;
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
    ReplaceResult::Where where;
  };
  const Case cases[] = {
      {"no space for the work file",
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, kWork, ENOSPC); }, ENOSPC,
       ReplaceResult::Where::kWorkFile},
      {"the work file cannot be synced",
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, kWork, EIO); }, EIO,
       ReplaceResult::Where::kWorkFile},
      {"the log's kept part cannot be read",
       [](MemoryEnv& env) {
         env.set_copy_supported(false);
         env.faults().Fail(Call::kReadAt, kLog, EIO);
       },
       EIO, ReplaceResult::Where::kReadingLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement(9, Content::kListed);
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.where, c.where);
    EXPECT_EQ(replacement.Now(kLog), kOld);
    EXPECT_EQ(replacement.Now(kRecord), std::nullopt);
  }
}

TEST(ReplaceLog, AFailureAfterTheLogIsTouchedIsFinishedByTheNextRun) {
  struct Case {
    const char* what;
    int keep;
    std::function<void(MemoryEnv&)> arrange;
    int error;
  };
  const Case cases[] = {
      {"the program's own append is short", 4,
       [](MemoryEnv& env) { env.faults().Limit(Call::kWrite, "app.log", 20); }, ENOSPC},
      {"where the program's own append landed is unknown", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kPosition, kLog, EIO); }, EIO},
      {"the kernel's copy into the log finds no space", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, "app.log", ENOSPC); }, ENOSPC},
      {"a write into the log fails", 9,
       [](MemoryEnv& env) {
         env.set_copy_supported(false);
         env.faults().Fail(Call::kWriteAt, "app.log", EIO);
       },
       EIO},
      {"the overwritten log cannot be synced", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "app.log", EIO, 1); }, EIO},
      {"the collapse fails", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCollapse, "app.log", EIO, 1); }, EIO},
      {"the cut to length fails", 4,
       [](MemoryEnv& env) {
         env.set_collapse_supported(false);
         env.faults().Fail(Call::kTruncate, "app.log", EIO);
       },
       EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement(c.keep);
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kPending);
    EXPECT_EQ(result.error, c.error);
    ASSERT_TRUE(replacement.Now(kRecord).has_value());
    // The next run, with a writer's lines since, finishes it.
    NextRun next = RecoverFrom(replacement.env().Picture(View::kNow), "late\n");
    EXPECT_EQ(next.result.outcome, RecoveryOutcome::kFinished);
    EXPECT_EQ(next.result.log_name, "app.log");
    testenv::Image after = next.env.Picture(View::kNow);
    EXPECT_EQ(after.File(kLog), replacement.New() + "late\n");
    EXPECT_EQ(after.File(kRecord), std::nullopt);
    EXPECT_EQ(after.File(kWork), std::nullopt);
  }
}

TEST(ReplaceLog, WritesNothingIntoAnotherFileAtTheLogsPath) {
  Replacement replacement;
  // The log was rotated away after it was read.
  replacement.env().RenameByAnother(kLog, "/logs/app.log.1");
  replacement.env().tree().AddFile(kLog, "another file\n");
  ReplaceResult result = replacement.Run();
  EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
  EXPECT_EQ(result.error, ESTALE);
  EXPECT_EQ(replacement.Now(kLog), "another file\n");
  EXPECT_EQ(replacement.Now("/logs/app.log.1"), kOld);
}

TEST(ReplaceLog, WritesNothingFromAWorkFileThatIsNotTheOneMade) {
  struct Case {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
    int error;
  };
  const Case cases[] = {
      {"another file under its name",
       [](MemoryEnv& env) {
         env.RenameByAnother(kWork, "/logs/moved");
         env.tree().AddFile(kWork, "planted\n");
       },
       ESTALE},
      {"a symbolic link under its name",
       [](MemoryEnv& env) {
         env.RenameByAnother(kWork, "/logs/moved");
         env.tree().AddSymlink(kWork, "moved");
       },
       ELOOP},
      {"a FIFO under its name",
       [](MemoryEnv& env) {
         env.RenameByAnother(kWork, "/logs/moved");
         env.tree().AddSpecial(kWork);
       },
       ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement;
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(replacement.Now(kLog), kOld);
  }
}

TEST(ReplaceLog, LeavesALogThatAnotherCutShortUnchanged) {
  Replacement replacement;
  replacement.env().RewriteByAnother(kLog, Lines(1, 2));
  ReplaceResult result = replacement.Run();
  EXPECT_EQ(result.outcome, ReplaceOutcome::kUnchanged);
  EXPECT_EQ(result.error, ENODATA);
  EXPECT_EQ(replacement.Now(kLog), Lines(1, 2));
}

TEST(ReplaceLog, CarriesLinesAppendedAtEveryMoment) {
  const std::string kLate = "late 1\nlate 2\r\nlate 3";  // the last line not finished
  struct Case {
    const char* what;
    Call call;  // the writer appends right before this call on the log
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
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(appended, 1000);
  NextRun next = RecoverFrom(env.Picture(View::kNow));
  EXPECT_EQ(next.result.outcome, RecoveryOutcome::kFinished);
  std::string expected = replacement.New();
  for (int i = 0; i < appended; ++i) expected += "w\n";
  EXPECT_EQ(next.env.Picture(View::kNow).File(kLog), expected);
}

TEST(ReplaceLog, TheNextRunFinishesWhereverTheRunStops) {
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
            << static_cast<int>(next.result.outcome) << " errno " << next.result.error
            << " problem " << static_cast<int>(next.result.problem);
        EXPECT_EQ(after.File(kRecord), std::nullopt);
        if (next.result.outcome != RecoveryOutcome::kNoRecord) {
          EXPECT_EQ(after.File(kWork), std::nullopt);
        }
      }
    }
  }
}

TEST(ReplaceLog, NeverAppliesARecordToAnotherFileOfTheSameInodeNumber) {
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
