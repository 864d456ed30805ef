// The logs of a whole configuration that no archive may be
// (driver/configuration_logs.h), on the in-memory Env: the logs each entry
// names, by file where they are and by directory and name where they are
// not yet; not the files a wildcard passes over, nor a faulty entry's log.
#include "driver/configuration_logs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_env.h"

namespace {

using namespace driver;  // the names under test

os::FileIdentity IdOf(testenv::MemoryEnv& env, const std::string& path) {
  os::Result<os::FileInfo> info = env.StatAt(AT_FDCWD, path);
  EXPECT_TRUE(info.ok()) << path;
  return info.ok() ? info->id : os::FileIdentity{};
}

EntryJob Job(const std::string& path) {
  EntryJob job;
  job.log_path = path;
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
  const rewrite::LogSet logs = LogsOfConfiguration(env, entries);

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

}  // namespace
