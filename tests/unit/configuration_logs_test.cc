// The logs of a whole configuration that no archive may be
// (driver/configuration_logs.h), on the in-memory Env: the logs each entry
// names, by file where they are and by directory and name where they are
// not yet; not the files a wildcard passes over, nor a faulty entry's log.
// And the archives that logs of more than one directory would share,
// judged by the directory each log's trim finds it in.
#include "driver/configuration_logs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "memory_env.h"

namespace {

using namespace driver;  // the names under test

os::FileIdentity IdOf(testenv::MemoryEnv& env, const std::string& path) {
  os::Result<os::FileInfo> info = env.StatAt(AT_FDCWD, path);
  EXPECT_TRUE(info.ok()) << path;
  return info.ok() ? info->id : os::FileIdentity{};
}

EntryJob Job(const std::string& path, const std::string& archive = "") {
  EntryJob job;
  job.log_path = path;
  job.options.archive = archive;
  return job;
}

TEST(LogsOfConfiguration, HoldsTheLogsOfEveryEntryAsTheyAreFoundNow) {
  testenv::MemoryEnv env;
  env.tree().AddDirectory("/logs");
  env.tree().AddDirectory("/var");
  for (const char* path : {"/logs/a.log", "/logs/b.log", "/logs/$cuttemp.rec", "/logs/c.txt",
                           "/var/app.log", "/var/faulty.log", "/var/real.log"}) {
    env.tree().AddFile(path, "x\n");
  }
  env.tree().AddDirectory("/logs/dir.log");
  env.tree().AddSymlink("/var/link.log", "real.log");
  const std::vector<ConfigEntry> entries = {
      Job("/logs/*  "),
      Job("/var/app.log "),
      Job("/var/link.log"),
      Job("/logs/new.log"),
      Job("/gone/x.log"),
      Job("/var/[n]ext.log"),
      FaultyEntry{"", "", "/var/faulty.log"},
  };
  const rewrite::LogSet logs = LogsOfConfiguration(env, entries).logs;

  const struct {
    const char* path;
    bool held;
  } files[] = {
      {"/logs/a.log", true},         {"/logs/b.log", true},      {"/logs/c.txt", true},
      {"/var/app.log", true},        {"/var/real.log", true},  // through the link
      {"/logs/$cuttemp.rec", false},                           // the program's own file, no match
      {"/logs/dir.log", false},      {"/var/faulty.log", false}, {"/var", false},
  };
  for (const auto& f : files) EXPECT_EQ(logs.HoldsFile(IdOf(env, f.path)), f.held) << f.path;

  // A log that is not there: its name in its directory. A pattern that
  // matches nothing names no log.
  EXPECT_TRUE(logs.HoldsName(IdOf(env, "/logs"), "new.log"));
  EXPECT_FALSE(logs.HoldsName(IdOf(env, "/logs"), "a.log"));  // there: held as a file
  EXPECT_FALSE(logs.HoldsName(IdOf(env, "/var"), "next.log"));
  EXPECT_FALSE(logs.HoldsName(IdOf(env, "/var"), "[n]ext.log"));
}

TEST(LogsOfConfiguration, HoldsTheArchivesThatLogsOfMoreThanOneDirectoryShare) {
  const struct {
    const char* what;
    std::vector<ConfigEntry> entries;
    // Archives, by the path that leads to them or to where they would be
    // made, and whether logs of more than one directory share them.
    std::vector<std::pair<const char*, bool>> archives;
  } cases[] = {
      {"two directories, an archive that is there, named from each log's directory",
       {Job("/d1/a.log", "/arch/all.zst"), Job("/d2/x.log", "../arch/all.zst")},
       {{"/arch/all.zst", true}}},
      {"two directories, an archive not there yet",
       {Job("/d1/a.log", "/arch/new.zst"), Job("/d2/x.log", "/arch/new.zst")},
       {{"/arch/new.zst", true}}},
      {"two directories, one through a link to the archive",
       {Job("/d1/a.log", "/arch/all.zst"), Job("/d2/x.log", "/arch/all.link")},
       {{"/arch/all.zst", true}}},
      {"a pattern's matches and another entry, all of one directory",
       {Job("/d2/*.log", "old.zst"), Job("/d2/x.log", "/d2/old.zst")},
       {{"/d2/old.zst", false}}},
      {"the same relative name beside logs of two directories: two archives",
       {Job("/d1/a.log", "old.zst"), Job("/d2/x.log", "old.zst")},
       {{"/d1/old.zst", false}, {"/d2/old.zst", false}}},
      // A log that is a link is trimmed where its file is.
      {"a link to a log of another directory, beside a log of its own directory",
       {Job("/d1/a.log", "/arch/all.zst"), Job("/d1/link.log", "/arch/all.zst")},
       {{"/arch/all.zst", true}}},
      {"a link to a log, beside a log of the directory it leads to",
       {Job("/d3/real2.log", "/arch/all.zst"), Job("/d1/link.log", "/arch/all.zst")},
       {{"/arch/all.zst", false}}},
      {"a log not there yet counts in the directory its path names",
       {Job("/d1/new.log", "/arch/all.zst"), Job("/d2/x.log", "/arch/all.zst")},
       {{"/arch/all.zst", true}}},
      {"an entry without an archive, a faulty entry and a missing directory share nothing",
       {Job("/d1/a.log", "/arch/all.zst"), Job("/d2/x.log"), FaultyEntry{"", "", "/d2/y.log"},
        Job("/gone/z.log", "/arch/all.zst")},
       {{"/arch/all.zst", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::MemoryEnv env;
    for (const char* directory : {"/d1", "/d2", "/d3", "/arch"}) env.tree().AddDirectory(directory);
    for (const char* path : {"/d1/a.log", "/d2/x.log", "/d2/y.log", "/d3/real.log", "/d3/real2.log",
                             "/arch/all.zst"}) {
      env.tree().AddFile(path, "x\n");
    }
    env.tree().AddSymlink("/d1/link.log", "../d3/real.log");
    env.tree().AddSymlink("/arch/all.link", "all.zst");
    const rewrite::SharedArchives shared = LogsOfConfiguration(env, c.entries).shared_archives;
    for (const auto& [path, held] : c.archives) {
      const std::string archive = path;
      const size_t slash = archive.rfind('/');
      if (env.StatAt(AT_FDCWD, archive).ok()) {
        EXPECT_EQ(shared.HoldsFile(IdOf(env, archive)), held) << archive;
      } else {
        EXPECT_EQ(shared.HoldsName(IdOf(env, archive.substr(0, slash)), archive.substr(slash + 1)),
                  held)
            << archive;
      }
    }
  }
}

}  // namespace
