// The in-memory Env that the replacement and work-file tests stand on: it
// must mean what the kernel means by each call the program makes (checked
// against the kernel in env_contract_test.cc), keep what was synced apart
// from what was only written, and fail, shorten and crash the calls it is
// told to.
#include "memory_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/open_log.h"
#include "test_support.h"

namespace {

using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;

// What the file system is said to lack is refused as a file system that
// lacks it refuses: a copy as across file systems, a collapse and a
// reservation as unsupported; nothing changes. (What the in-memory Env
// shares with the kernel is run on both in env_contract_test.cc.)
TEST(MemoryEnv, RefusesWhatItsFileSystemIsSaidToLack) {
  MemoryEnv env;
  env.tree().AddFile("/in", "abcdef");
  env.tree().AddFile("/f", std::string(8192, 'x'));
  env.set_copy_supported(false);
  env.set_collapse_supported(false);
  env.set_reserve_supported(false);
  const int in = *env.OpenAt(AT_FDCWD, "/in", O_RDONLY, 0);
  const int fd = *env.OpenAt(AT_FDCWD, "/f", O_RDWR, 0);
  EXPECT_EQ(env.CopyRange(in, 0, fd, 0, 1), os::Failure{EXDEV});
  EXPECT_EQ(env.CollapseRange(fd, 0, 4096), os::Failure{EOPNOTSUPP});
  EXPECT_EQ(env.Reserve(fd, 4096), os::Failure{EOPNOTSUPP});
  EXPECT_EQ(env.Picture(View::kNow).File("/f"), std::string(8192, 'x'));
}

TEST(MemoryEnv, KeepsWhatWasSyncedApartFromWhatWasWritten) {
  MemoryEnv env;
  env.tree().AddDirectory("/d");
  env.tree().AddFile("/d/old", "old");
  env.tree().AddFile("/d/gone", "gone");
  const int dir = *env.OpenAt(AT_FDCWD, "/d", O_RDONLY | O_DIRECTORY, 0);
  const int old = *env.OpenAt(dir, "old", O_RDWR, 0);
  const int made = *env.OpenAt(dir, "made", O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_EQ(env.WriteAt(old, "new", 3, 0), size_t{3});
  ASSERT_EQ(env.Write(made, "made", 4), size_t{4});
  ASSERT_EQ(env.Unlink(dir, "gone"), os::Status());
  ASSERT_EQ(env.RenameNoReplace(dir, "old", "renamed"), os::Status());

  testenv::Image durable = env.Picture(View::kDurable);
  EXPECT_EQ(durable.File("/d/old"), "old");  // neither the data nor the rename synced
  EXPECT_EQ(durable.File("/d/renamed"), std::nullopt);
  EXPECT_EQ(durable.File("/d/gone"), "gone");
  EXPECT_EQ(durable.File("/d/made"), std::nullopt);

  ASSERT_EQ(env.SyncData(old), os::Status());
  ASSERT_EQ(env.SyncData(made), os::Status());
  durable = env.Picture(View::kDurable);
  EXPECT_EQ(durable.File("/d/old"), "new");          // the file's data, under its synced name
  EXPECT_EQ(durable.File("/d/made"), std::nullopt);  // its entry is not synced yet

  ASSERT_EQ(env.Sync(dir), os::Status());
  durable = env.Picture(View::kDurable);
  EXPECT_EQ(durable, env.Picture(View::kNow));
  EXPECT_EQ(durable.File("/d/renamed"), "new");
  EXPECT_EQ(durable.File("/d/made"), "made");
  EXPECT_EQ(durable.File("/d/gone"), std::nullopt);
}

TEST(MemoryEnv, FailsTheChosenCallsTheChosenTimes) {
  struct Case {
    const char* what;
    std::string path;  // what the fault is set for
    int skip, times;
    std::vector<bool> failed;  // the writes to /d/a.log, /d/a.log, /b.log, /d/a.log
  };
  const Case cases[] = {
      {"the first write of the file", "/d/a.log", 0, 1, {true, false, false, false}},
      {"the second write of the file", "/d/a.log", 1, 1, {false, true, false, false}},
      {"every write of the file", "/d/a.log", 0, -1, {true, true, false, true}},
      {"by name, in any directory", "a.log", 0, -1, {true, true, false, true}},
      {"the other file", "/b.log", 0, 1, {false, false, true, false}},
      {"any file, twice", "", 1, 2, {false, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    env.tree().AddDirectory("/d");
    env.tree().AddFile("/d/a.log", "");
    env.tree().AddFile("/b.log", "");
    env.faults().Fail(Call::kWriteAt, c.path, ENOSPC, c.skip, c.times);
    const int a = *env.OpenAt(AT_FDCWD, "/d/a.log", O_RDWR, 0);
    const int b = *env.OpenAt(AT_FDCWD, "/b.log", O_RDWR, 0);
    std::vector<bool> failed;
    for (int fd : {a, a, b, a}) failed.push_back(!env.WriteAt(fd, "x", 1, 0).ok());
    EXPECT_EQ(failed, c.failed);
    int expected = 0;
    for (bool f : c.failed) expected += f ? 1 : 0;
    EXPECT_EQ(env.faults().injected(), expected);
  }
}

TEST(MemoryEnv, ShortensTransfersAndRunsEventsBeforeCalls) {
  MemoryEnv env;
  env.tree().AddFile("/log", "a\n");
  env.faults().Limit(Call::kWrite, "log", 2);
  env.faults().Before(
      Call::kStat, "log", [&] { env.AppendByAnother("/log", "late\n"); }, 1);
  const int fd = *env.OpenAt(AT_FDCWD, "/log", O_WRONLY | O_APPEND, 0);
  EXPECT_EQ(env.Write(fd, "bcd", 3), size_t{2});
  EXPECT_EQ(env.Write(fd, "e", 1), size_t{1});
  EXPECT_EQ(env.Stat(fd)->size, 5);  // the first look: no event yet
  EXPECT_EQ(env.Stat(fd)->size, 10);
  EXPECT_EQ(env.Picture(View::kNow).File("/log"), "a\nbcelate\n");
}

TEST(MemoryEnv, ACrashFreezesTheTreeAndFailsEveryLaterCall) {
  MemoryEnv env;
  env.tree().AddFile("/log", "old\n");
  const int fd = *env.OpenAt(AT_FDCWD, "/log", O_RDWR, 0);  // call 1
  env.faults().CrashBefore(4);
  ASSERT_EQ(env.WriteAt(fd, "new\n", 4, 0), size_t{4});         // call 2
  ASSERT_EQ(env.SyncData(fd), os::Status());                    // call 3
  EXPECT_EQ(env.WriteAt(fd, "NEW\n", 4, 0), os::Failure{EIO});  // call 4: the crash
  EXPECT_EQ(env.SyncData(fd), os::Failure{EIO});
  EXPECT_TRUE(env.faults().crashed());
  EXPECT_EQ(env.CrashPicture(View::kNow).File("/log"), "new\n");
  EXPECT_EQ(env.CrashPicture(View::kDurable).File("/log"), "new\n");
  EXPECT_EQ(env.faults().trace(),
            (std::vector<std::string>{"open /log", "pwrite /log", "fdatasync /log", "pwrite /log",
                                      "fdatasync /log"}));
}

// OpenLog's walk over the in-memory tree gives what it gives over the
// kernel's (see open_log_test.cc for the real cases).
TEST(MemoryEnv, CarriesOpenLogsWalk) {
  struct Case {
    const char* what;
    std::string path;
    std::string directory, name;  // where the file's entry is
    int error;
  };
  const Case cases[] = {
      {"an absolute path", "/var/log/a.log", "/var/log", "a.log", 0},
      {"a relative path", "var/log/a.log", "var/log", "a.log", 0},
      {"dot-dot", "/var/log/../log/a.log", "/var/log", "a.log", 0},
      {"a relative link", "/var/log/rel", "/var/log", "a.log", 0},
      {"an absolute link to a directory", "/abs/a.log", "/var/log", "a.log", 0},
      {"a link loop", "/var/log/loop", "", "", ELOOP},
      {"a file with two names", "/var/log/two", "", "", EMLINK},
      {"a directory", "/var/log", "", "", EISDIR},
      {"a FIFO", "/var/log/fifo", "", "", ENXIO},
      {"another user's link", "/var/log/nobodys", "", "", EPERM},
      {"a file as a directory", "/var/log/a.log/x", "", "", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    env.set_user(0);
    env.tree().AddDirectory("/var");
    env.tree().AddDirectory("/var/log");
    env.tree().AddFile("/var/log/a.log", "a");
    env.tree().AddSymlink("/var/log/rel", "a.log");
    env.tree().AddSymlink("/abs", "/var/log");
    env.tree().AddSymlink("/var/log/loop", "loop");
    env.tree().AddFile("/var/log/one", "1");
    env.tree().AddHardLink("/var/log/one", "/var/log/two");
    env.tree().AddSpecial("/var/log/fifo");
    env.tree().AddSymlink("/var/log/nobodys", "a.log", 65534);
    os::LogLocation where;
    os::Result<os::UniqueFd> fd = os::OpenLog(env, c.path, os::LogAccess::kRead, &where);
    if (c.error != 0) {
      EXPECT_EQ(fd, os::Failure{c.error});
      continue;
    }
    ASSERT_TRUE(fd.ok()) << fd.error();
    EXPECT_EQ(where.directory_path, c.directory);
    EXPECT_EQ(where.name, c.name);
  }
}

}  // namespace
