// The replacement of a log by its work file (trim/replace_log.h), on the
// in-memory Env: every way it can fail, with what it gives and what the log
// holds afterwards; the catching up of lines that a writer appends at each
// moment; and a crash before every call, with what a killed process and a
// power loss leave.
#include "trim/replace_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "memory_env.h"
#include "test_support.h"

namespace {

using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;

const std::string kDir = "/logs";
const std::string kLog = "/logs/app.log";
const std::string kWork = "/logs/$cuttemp.$$$";
constexpr int64_t kBlock = 16;

// Lines of nine bytes: "line 01x\n" ...
std::string Lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "x\n";
  }
  return text;
}

// The log of ten lines (90 bytes, not a whole number of 16-byte blocks, so
// that the cut appends a filler up to a block boundary).
const std::string kOld = Lines(1, 10);

// A log and its work file that keeps the last `keep` lines, in a MemoryEnv
// of 16-byte blocks; the work file as this run made it (not synced).
class Replacement {
 public:
  explicit Replacement(int keep = 4) : kept_from_(9 * (10 - keep)) {
    env_.set_block_size(kBlock);
    env_.tree().AddDirectory(kDir);
    log_ino_ = env_.tree().AddFile(kLog, kOld);
    work_ino_ = env_.tree().AddFile(kWork, New());
    env_.tree().Unsync(kWork);
    directory_ = *env_.OpenAt(AT_FDCWD, kDir, O_PATH | O_DIRECTORY, 0);
    base_calls_ = env_.faults().calls();
  }

  MemoryEnv& env() { return env_; }
  std::string New() const { return kOld.substr(static_cast<size_t>(kept_from_)); }
  // The calls made by the replacement so far.
  int calls() const { return env_.faults().calls() - base_calls_; }
  // The crash point before the replacement's `n`-th call.
  void CrashBefore(int n) { env_.faults().CrashBefore(base_calls_ + n); }
  // The replacement's `n`-th call, as traced.
  const std::string& CallNumber(int n) const {
    return env_.faults().trace()[static_cast<size_t>(base_calls_ + n - 1)];
  }

  ReplaceResult Run() {
    os::ScopedEnv use(env_);
    ReplaceRequest request{
        kLog,           os::FileIdentity{1, log_ino_},  directory_,
        "$cuttemp.$$$", os::FileIdentity{1, work_ino_}, static_cast<int64_t>(kOld.size()),
        kept_from_};
    ReplaceResult result = ReplaceLog(request);
    EXPECT_EQ(env_.open_descriptors(), size_t{1}) << "a descriptor was left open";
    return result;
  }

  std::optional<std::string> Now(const std::string& path) const {
    return env_.Picture(View::kNow).File(path);
  }

 private:
  MemoryEnv env_;
  int64_t kept_from_;
  testenv::Ino log_ino_ = 0;
  testenv::Ino work_ino_ = 0;
  int directory_ = -1;
  int base_calls_ = 0;
};

struct FailureCase {
  const char* what;
  int keep;  // lines kept
  std::function<void(MemoryEnv&)> arrange;
  ReplaceOutcome outcome;
  int error;
  std::string log;  // what the log holds afterwards
  int faults;       // how many faults must have been injected
};

TEST(ReplaceLog, GivesUnchangedOrDamagedForEveryFailure) {
  const std::string kNew = Lines(7, 10);  // keeping 4 lines
  const std::string kRest = kOld.substr(kNew.size());
  const std::string kFiller(6, '\n');         // from 90 up to the block boundary at 96
  const std::string kTail = kNew.substr(32);  // the new content after its whole blocks
  const FailureCase cases[] = {
      // Before the first byte of the log is overwritten: unchanged.
      {"the log cannot be opened for writing", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "app.log", EACCES); },
       ReplaceOutcome::kUnchanged, EACCES, kOld, 1},
      {"the opened log cannot be examined", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kLog, EIO, 1); },
       ReplaceOutcome::kUnchanged, EIO, kOld, 1},
      {"the work file cannot be opened", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "$cuttemp.$$$", EIO); },
       ReplaceOutcome::kUnchanged, EIO, kOld, 1},
      {"the first look for appended lines fails", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kLog, EIO, 2); },
       ReplaceOutcome::kUnchanged, EIO, kOld, 1},
      {"the work file cannot be examined", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kWork, EIO); },
       ReplaceOutcome::kUnchanged, EIO, kOld, 1},
      {"the lines appended before the replacement cannot be caught up", 4,
       [](MemoryEnv& env) {
         env.AppendByAnother(kLog, "late\n");
         env.faults().Fail(Call::kCopyRange, kWork, ENOSPC);
       },
       ReplaceOutcome::kUnchanged, ENOSPC, kOld + "late\n", 1},
      {"no space can be reserved", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kReserve, "app.log", ENOSPC); },
       ReplaceOutcome::kUnchanged, ENOSPC, kOld, 1},
      {"the work file cannot be synced before the overwrite reaches the kept bytes", 9,
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "$cuttemp.$$$", EIO); },
       ReplaceOutcome::kUnchanged, EIO, kOld, 1},
      // Once the overwrite has begun: damaged, the work file to be kept.
      {"the kernel's copy into the log finds no space", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, "app.log", ENOSPC); },
       ReplaceOutcome::kDamaged, ENOSPC, kOld, 1},
      {"a write into the log fails", 4,
       [](MemoryEnv& env) {
         env.set_copy_supported(false);
         env.faults().Fail(Call::kWriteAt, "app.log", EIO);
       },
       ReplaceOutcome::kDamaged, EIO, kOld, 1},
      {"a write into the log fails after a short one", 4,
       [](MemoryEnv& env) {
         env.set_copy_supported(false);
         env.faults().Limit(Call::kWriteAt, "app.log", 5);
         env.faults().Fail(Call::kWriteAt, "app.log", EIO, 1);
       },
       ReplaceOutcome::kDamaged, EIO, kNew.substr(0, 5) + kOld.substr(5), 2},
      {"the lines appended during the overwrite cannot be caught up", 4,
       [](MemoryEnv& env) {
         env.faults().Before(Call::kStartWriteBack, kLog,
                             [&env] { env.AppendByAnother(kLog, "late\n"); });
         env.faults().Fail(Call::kCopyRange, kWork, ENOSPC);
       },
       ReplaceOutcome::kDamaged, ENOSPC, kNew + kRest + "late\n", 1},
      {"the overwritten log cannot be synced", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "app.log", EIO); },
       ReplaceOutcome::kDamaged, EIO, kNew + kRest, 1},
      {"the sync before the collapse fails", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "app.log", EIO, 1); },
       ReplaceOutcome::kDamaged, EIO, kNew + kRest + kFiller + kTail, 1},
      {"the collapse is refused and the cut to length fails", 4,
       [](MemoryEnv& env) {
         env.set_collapse_supported(false);
         env.faults().Fail(Call::kTruncate, "app.log", EIO);
       },
       ReplaceOutcome::kDamaged, EIO, kNew + kRest + kFiller + kTail, 1},
      {"the collapse is refused and the sync before the cut fails", 4,
       [](MemoryEnv& env) {
         env.set_collapse_supported(false);
         env.faults().Fail(Call::kSyncData, "app.log", EIO, 2);
       },
       ReplaceOutcome::kDamaged, EIO, kNew + kRest + kFiller + kTail, 1},
      // The program's own filler is in the log, but where is not known: the
      // next look at the log would take it for lines a writer appended.
      {"where the program's own append landed is unknown", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kPosition, kLog, EIO); },
       ReplaceOutcome::kDamaged, EIO, kNew + kRest + kFiller, 1},
      // Failures that the replacement goes around.
      {"no space reservation on this file system", 4,
       [](MemoryEnv& env) { env.set_reserve_supported(false); }, ReplaceOutcome::kReplaced, 0, kNew,
       0},
      {"no kernel copy on this file system", 4,
       [](MemoryEnv& env) { env.set_copy_supported(false); }, ReplaceOutcome::kReplaced, 0, kNew,
       0},
      {"the kernel's copy fails: reads and writes place it", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, "app.log", EIO); },
       ReplaceOutcome::kReplaced, 0, kNew, 1},
      {"no collapse on this file system: the log is cut to length", 4,
       [](MemoryEnv& env) { env.set_collapse_supported(false); }, ReplaceOutcome::kReplaced, 0,
       kNew, 0},
      {"the collapse fails: the log is cut to length", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kCollapse, "app.log", EIO); },
       ReplaceOutcome::kReplaced, 0, kNew, 1},
      {"the log cannot be opened for appending: it is cut to length", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, "app.log", EACCES, 1); },
       ReplaceOutcome::kReplaced, 0, kNew, 1},
      {"the append of the filler fails: the log is cut to length", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kWrite, "app.log", ENOSPC); },
       ReplaceOutcome::kReplaced, 0, kNew, 1},
      {"the tail cannot be read from the work file: the log is cut to length", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kReadAt, kWork, EIO); },
       ReplaceOutcome::kReplaced, 0, kNew, 1},
      {"the append of the tail is short: the log is cut to length", 4,
       [](MemoryEnv& env) { env.faults().Limit(Call::kWrite, "app.log", 2, 1); },
       ReplaceOutcome::kReplaced, 0, kNew, 1},
      {"keeping fewer lines than it cuts needs no sync of the work file", 4,
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, "$cuttemp.$$$", EIO); },
       ReplaceOutcome::kReplaced, 0, kNew, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement(c.keep);
    c.arrange(replacement.env());
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(replacement.Now(kLog), c.log);
    // The work file is left as it is, holding the whole new content.
    EXPECT_EQ(replacement.Now(kWork), replacement.New());
    EXPECT_EQ(replacement.env().faults().injected(), c.faults);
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

TEST(ReplaceLog, CatchesUpWithLinesAppendedAtEveryMoment) {
  const std::string kLate = "late 1\nlate 2\r\nlate 3";  // the last line not finished
  struct Case {
    const char* what;
    Call call;  // the writer appends right before this call on the log
    int skip;
  };
  const Case cases[] = {
      {"at the first look", Call::kStat, 1},
      {"while the log is overwritten", Call::kStartWriteBack, 0},
      {"after the overwrite, before its sync", Call::kSyncData, 0},
      {"right before the program's own appends", Call::kWrite, 0},
      {"between the filler and the tail", Call::kWrite, 1},
      {"right before the collapse", Call::kCollapse, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replacement replacement;
    MemoryEnv& env = replacement.env();
    env.faults().Before(
        c.call, kLog, [&env, &kLate] { env.AppendByAnother(kLog, kLate); }, c.skip);
    ReplaceResult result = replacement.Run();
    EXPECT_EQ(result.outcome, ReplaceOutcome::kReplaced);
    EXPECT_EQ(replacement.Now(kLog), Lines(7, 10) + kLate);
  }
}

TEST(ReplaceLog, GivesUpTheCollapseForAWriterThatAlwaysComesFirst) {
  // A writer appends a line right before every append of the program's own,
  // so that no append of its lands where the collapse needs it: after its
  // tries the log is cut to length instead, every line kept.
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
  EXPECT_EQ(result.outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(appended, 1000);
  std::string expected = Lines(7, 10);
  for (int i = 0; i < appended; ++i) expected += "w\n";
  EXPECT_EQ(replacement.Now(kLog), expected);
}

// What a crash may leave of the log: the old log, or the new content at its
// start (old lines, a filler of line feeds and the new content's tail may
// follow it until the cut).
bool LogIsWhole(const std::optional<std::string>& log, const std::string& fresh) {
  return log == kOld || (log && log->starts_with(fresh));
}

TEST(ReplaceLog, LosesNoLineWhereverTheRunStops) {
  struct Scenario {
    const char* what;
    int keep;
    std::function<void(MemoryEnv&)> arrange;
  };
  const Scenario scenarios[] = {
      {"the collapse", 4, [](MemoryEnv&) {}},
      {"the cut to length", 4, [](MemoryEnv& env) { env.set_collapse_supported(false); }},
      {"reads and writes instead of the kernel's copy", 4,
       [](MemoryEnv& env) { env.set_copy_supported(false); }},
      {"the work file synced before the overwrite", 9, [](MemoryEnv&) {}},
  };
  for (const Scenario& s : scenarios) {
    Replacement clean(s.keep);
    s.arrange(clean.env());
    ASSERT_EQ(clean.Run().outcome, ReplaceOutcome::kReplaced) << s.what;
    const int calls = clean.calls();
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(testing::Message()
                   << s.what << ": before call " << n << " (" << clean.CallNumber(n) << ")");
      Replacement replacement(s.keep);
      s.arrange(replacement.env());
      replacement.CrashBefore(n);
      replacement.Run();
      ASSERT_TRUE(replacement.env().faults().crashed());
      const testenv::Image& killed = replacement.env().CrashPicture(View::kNow);
      const testenv::Image& lost_power = replacement.env().CrashPicture(View::kDurable);
      // A killed run leaves the whole new content in the work file.
      EXPECT_EQ(killed.File(kWork), replacement.New());
      EXPECT_TRUE(LogIsWhole(killed.File(kLog), replacement.New()))
          << testsupport::Escaped(killed.File(kLog).value_or("(none)"));
      // After a power loss the log is whole by itself: the work file's
      // entry was never synced.
      EXPECT_EQ(lost_power.File(kWork), std::nullopt);
      EXPECT_TRUE(LogIsWhole(lost_power.File(kLog), replacement.New()))
          << testsupport::Escaped(lost_power.File(kLog).value_or("(none)"));
    }
  }
}

}  // namespace
