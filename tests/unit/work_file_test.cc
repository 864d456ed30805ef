// The work file (trim/work_file.h) on the in-memory Env: what its creation
// does with every kind of entry in the way, the lock, and every failing
// call; the look of a dry run; the removals; and keeping a work file that
// holds the only whole copy of a log's new content.
#include "trim/work_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "memory_env.h"
#include "rewrite/record_file.h"
#include "test_support.h"

namespace {

using rewrite::kKeptWorkFileMode;

using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;

// Both names lie in the same directory, so a rename from one to the other stays inside /logs.
const std::string kLog = "/logs/app.log";
const std::string kWork = "/logs/$cuttemp.$$$";

// Only the last component of the path counts, and it has to match whole and in the same case. A
// directory of that name further up, as in "$cuttemp.$$$/x", doesn't make the path a work file,
// and the empty path gives false.
TEST(NamesWorkFile, IsTrueExactlyForTheWorkFilesName) {
  struct Case {
    std::string path;
    bool names;
  };
  const Case cases[] = {
      {"$cuttemp.$$$", true},    {"logs/$cuttemp.$$$", true}, {"/x/$cuttemp.$$$", true},
      {"$cuttemp.$$$x", false},  {"x$cuttemp.$$$", false},    {"$CUTTEMP.$$$", false},
      {"$cuttemp.$$$/x", false}, {"logs/server.log", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NamesWorkFile(c.path), c.names);
  }
}

// The directory /logs with the log app.log, and the work file of a run for
// it, all in a MemoryEnv that is in use while the object lives.
class LogDirectory {
 public:
  // The directory's descriptor is opened here, as a run has it from
  // opening the log.
  LogDirectory() {
    env_.tree().AddDirectory("/logs");
    // The inode number is kept because the log's identity, not its path, is handed to the work
    // file. That still recognises the log after it has been renamed.
    log_ino_ = env_.tree().AddFile(kLog, "the log\n");
    // An O_PATH descriptor can't carry a lock, so Create has to open the directory once more for
    // itself. The rows that make an open of "/logs" fail rely on that second open.
    directory_ = *env_.OpenAt(AT_FDCWD, "/logs", O_PATH | O_DIRECTORY, 0);
    work_.emplace(directory_, "/logs", os::FileIdentity{1, log_ino_});
  }

  MemoryEnv& env() { return env_; }
  // The run's work file.
  WorkFile& work() { return *work_; }
  // The run ends: its work file object goes, and with it the lock.
  void EndRun() { work_.reset(); }
  // Another run's: a second work file object for the same directory.
  WorkFile NextRun() {
    int directory = *env_.OpenAt(AT_FDCWD, "/logs", O_PATH | O_DIRECTORY, 0);
    return WorkFile(directory, "/logs", os::FileIdentity{1, log_ino_});
  }
  // Another run holding the directory's lock.
  void LockByAnother() {
    // Opened with O_RDONLY because a lock needs a real descriptor, not an O_PATH one. It is not
    // closed here, so the lock is still held when the test calls Create or CouldCreate.
    int fd = *env_.OpenAt(AT_FDCWD, "/logs", O_RDONLY | O_DIRECTORY, 0);
    ASSERT_TRUE(env_.TryLockExclusive(fd).ok());
  }
  // Gives nullopt when no regular file has the name, which includes a symbolic link or a directory
  // there. An empty file gives "", so the tables can tell "created and empty" from "not there".
  std::optional<std::string> Now(const std::string& path) const {
    return env_.Picture(View::kNow).File(path);
  }
  bool IsLink(const std::string& path) const {
    return env_.Picture(View::kNow).links.count(path) == 1;
  }

 private:
  // The order of the members matters. use_ refers to env_ and so comes after it, and work_ comes
  // last so that it is destroyed first, while the in-memory environment is still in use.
  MemoryEnv env_;
  os::ScopedEnv use_{env_};
  testenv::Ino log_ino_ = 0;
  int directory_ = -1;
  std::optional<WorkFile> work_;
};

// The lock is a column of its own because it doesn't follow from the error: a refusal with EEXIST
// comes after locking and leaves the lock held, while EWOULDBLOCK means it was never obtained.
struct CreateCase {
  const char* what;
  std::function<void(LogDirectory&)> arrange;
  int error;                        // 0: created
  bool locked;                      // the directory's lock is held afterwards
  std::optional<std::string> left;  // what a regular file of the name holds afterwards
  bool link_left;                   // a symbolic link of the name is left
};

TEST(WorkFileCreate, MakesANewFileOrRefusesWhatIsInTheWay) {
  // Returns an arranging function, so a row can use it directly or call it and then add a fault.
  // The mode decides the outcome: 0600 and 0644 let the owner write and are removed, while 0440
  // and the kept mode don't and are refused.
  auto leftover = [](mode_t mode) {
    return [mode](LogDirectory& d) { d.env().tree().AddFile(kWork, "leftover\n", 0, mode); };
  };
  // Failures before the lock is obtained leave locked false; later ones leave it true. The renamed
  // log is an ordinary file with one name, so only its identity tells it from a leftover that may
  // be deleted.
  const CreateCase cases[] = {
      {"nothing in the way", [](LogDirectory&) {}, 0, true, "", false},
      {"a plain leftover is removed first", leftover(0600), 0, true, "", false},
      {"a leftover that the earlier run could read only", leftover(0644), 0, true, "", false},
      {"a symbolic link", [](LogDirectory& d) { d.env().tree().AddSymlink(kWork, "app.log"); },
       EEXIST, true, std::nullopt, true},
      {"a dangling symbolic link",
       [](LogDirectory& d) { d.env().tree().AddSymlink(kWork, "/etc/shadow"); }, EEXIST, true,
       std::nullopt, true},
      {"a file with another name",
       [](LogDirectory& d) {
         // The second name is what makes the difference here: the same content under one name
         // would count as a plain leftover and be removed.
         d.env().tree().AddFile(kWork, "leftover\n");
         d.env().tree().AddHardLink(kWork, "/logs/other");
       },
       EEXIST, true, "leftover\n", false},
      {"the log itself, renamed", [](LogDirectory& d) { d.env().RenameByAnother(kLog, kWork); },
       EEXIST, true, "the log\n", false},
      {"a directory", [](LogDirectory& d) { d.env().tree().AddDirectory(kWork); }, EEXIST, true,
       std::nullopt, false},
      {"a work file kept read-only by an earlier run", leftover(kKeptWorkFileMode), EEXIST, true,
       "leftover\n", false},
      {"a kept work file with other bits", leftover(0440), EEXIST, true, "leftover\n", false},
      {"another run holds the directory",
       [&](LogDirectory& d) {
         // The leftover must survive, since it may be the work file that the holder of the lock is
         // writing. This is why nothing in the way may be touched before the lock is obtained.
         leftover(0600)(d);
         d.LockByAnother();
       },
       EWOULDBLOCK, false, "leftover\n", false},
      {"the directory cannot be opened",
       [](LogDirectory& d) { d.env().faults().Fail(Call::kOpen, "/logs", EACCES); }, EACCES, false,
       std::nullopt, false},
      {"the lock fails",
       [](LogDirectory& d) { d.env().faults().Fail(Call::kLock, "/logs", ENOLCK); }, ENOLCK, false,
       std::nullopt, false},
      {"the directory may not be written",
       [](LogDirectory& d) { d.env().SetDirectoryWritable("/logs", false); }, EACCES, true,
       std::nullopt, false},
      {"the file cannot be created",
       [](LogDirectory& d) { d.env().faults().Fail(Call::kOpen, kWork, ENOSPC); }, ENOSPC, true,
       std::nullopt, false},
      {"the leftover cannot be examined",
       [&](LogDirectory& d) {
         // What can't be examined can't be told from a kept work file or the log, so it has to
         // stay.
         leftover(0600)(d);
         d.env().faults().Fail(Call::kStatAt, kWork, EIO);
       },
       EIO, true, "leftover\n", false},
      {"the leftover cannot be removed",
       [&](LogDirectory& d) {
         leftover(0600)(d);
         d.env().faults().Fail(Call::kUnlink, kWork, EBUSY);
       },
       EBUSY, true, "leftover\n", false},
      {"the file cannot be made after the leftover went",
       [&](LogDirectory& d) {
         // The old file is already gone when this open fails, so the name ends up free and not
         // restored.
         leftover(0600)(d);
         d.env().faults().Fail(Call::kOpen, kWork, EDQUOT, 1);
       },
       EDQUOT, true, std::nullopt, false},
      {"the new file cannot be examined",
       [](LogDirectory& d) { d.env().faults().Fail(Call::kStat, kWork, EIO); }, EIO, true, "",
       false},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    LogDirectory dir;
    // Runs after the constructor, so a fault on opening "/logs" hits Create and not the
    // constructor's own open.
    c.arrange(dir);
    os::Status created = dir.work().Create();
    if (c.error == 0) {
      EXPECT_EQ(created, os::Status());
      EXPECT_GE(dir.work().fd(), 0);
      // The 0644 row shows that the file is made anew: had the leftover been reused, its mode
      // would still be 0644.
      EXPECT_EQ(dir.env().Picture(View::kNow).permissions[kWork], mode_t{0600});
    } else {
      EXPECT_EQ(created, os::Failure{c.error});
    }
    EXPECT_EQ(dir.work().locked(), c.locked);
    EXPECT_EQ(dir.Now(kWork), c.left);
    EXPECT_EQ(dir.IsLink(kWork), c.link_left);
    // The log must survive every row but the one that renames it. That row is found by its text,
    // so a change of wording there has to be made here too.
    EXPECT_EQ(dir.Now(kLog).has_value(), std::string(c.what) != "the log itself, renamed");
  }
}

// CouldCreate has two ways to say no: a value of false when something in the way would be refused,
// and a failure when the directory itself rules creation out.
TEST(WorkFileCouldCreate, LooksWithoutTouchingAnything) {
  struct Case {
    const char* what;
    std::function<void(LogDirectory&)> arrange;
    int error;
    bool in_the_way;
  };
  // A removable leftover counts as no obstacle, though it stays in place. The lock isn't tried, so
  // the last row answers yes where Create would fail with EWOULDBLOCK.
  const Case cases[] = {
      {"nothing in the way", [](LogDirectory&) {}, 0, false},
      {"a plain leftover", [](LogDirectory& d) { d.env().tree().AddFile(kWork, "old\n"); }, 0,
       false},
      {"a symbolic link", [](LogDirectory& d) { d.env().tree().AddSymlink(kWork, "app.log"); }, 0,
       true},
      {"a kept work file",
       [](LogDirectory& d) { d.env().tree().AddFile(kWork, "kept\n", 0, kKeptWorkFileMode); }, 0,
       true},
      {"a directory that may not be written",
       [](LogDirectory& d) { d.env().SetDirectoryWritable("/logs", false); }, EACCES, false},
      {"another run holds the directory (not seen)", [](LogDirectory& d) { d.LockByAnother(); }, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogDirectory dir;
    c.arrange(dir);
    // Taken after the arranging, so the comparison below covers only what CouldCreate itself did.
    const testenv::Image before = dir.env().Picture(View::kNow);
    const os::Result<bool> could = dir.work().CouldCreate();
    if (c.error == 0) {
      EXPECT_EQ(could.status(), os::Status());
      // The test of ok() comes first so that a failed result is never dereferenced.
      EXPECT_EQ(could.ok() && *could, !c.in_the_way);
    } else {
      EXPECT_EQ(could.status(), os::Failure{c.error});
    }
    EXPECT_EQ(dir.env().Picture(View::kNow), before);
    EXPECT_FALSE(dir.work().locked());
  }
}

TEST(WorkFileRemoval, RemovesOnlyItsOwnFile) {
  struct Case {
    const char* what;
    std::function<void(LogDirectory&)> after_create;  // what happens between
    bool create_fails;
    int error;                        // of RemoveIfExists
    std::optional<std::string> left;  // a regular file of the name afterwards
    bool link_left;
  };
  // Finding nothing of its own to remove counts as success, hence error 0 for a file already gone,
  // a link put in its place and another run's file. Where the deletion fails, "" is the empty file
  // that Create made.
  const Case cases[] = {
      {"the run's own work file", [](LogDirectory&) {}, false, 0, std::nullopt, false},
      {"already gone", [](LogDirectory& d) { ASSERT_TRUE(d.work().Delete().ok()); }, false, 0,
       std::nullopt, false},
      {"replaced by a link meanwhile",
       [](LogDirectory& d) {
         ASSERT_TRUE(d.work().Delete().ok());
         d.env().tree().AddSymlink(kWork, "app.log");
       },
       false, 0, std::nullopt, true},
      {"the deletion fails",
       [](LogDirectory& d) { d.env().faults().Fail(Call::kUnlink, kWork, EBUSY); }, false, EBUSY,
       "", false},
      {"another run's work file, while it holds the lock",
       [](LogDirectory& d) { d.env().tree().AddFile(kWork, "theirs\n"); }, true, 0, "theirs\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogDirectory dir;
    // The lock has to be taken before Create, which then fails, so this run owns no file and must
    // leave "theirs\n" alone.
    if (c.create_fails) dir.LockByAnother();
    EXPECT_EQ(dir.work().Create().ok(), !c.create_fails);
    c.after_create(dir);
    if (c.error == 0) {
      EXPECT_EQ(dir.work().RemoveIfExists(), os::Status());
    } else {
      EXPECT_EQ(dir.work().RemoveIfExists(), os::Failure{c.error});
    }
    EXPECT_EQ(dir.Now(kWork), c.left);
    EXPECT_EQ(dir.IsLink(kWork), c.link_left);
  }
}

// The fault hits one call only. The second Delete succeeding shows that a failed one doesn't make
// the object forget its file, so the removal can be tried again.
TEST(WorkFileRemoval, DeleteGivesTheErrnoOfAFailure) {
  LogDirectory dir;
  ASSERT_TRUE(dir.work().Create().ok());
  dir.env().faults().Fail(Call::kUnlink, kWork, EROFS);
  EXPECT_EQ(dir.work().Delete(), os::Failure{EROFS});
  EXPECT_EQ(dir.Now(kWork), "");
  EXPECT_EQ(dir.work().Delete(), os::Status());
  EXPECT_EQ(dir.Now(kWork), std::nullopt);
}

}  // namespace
