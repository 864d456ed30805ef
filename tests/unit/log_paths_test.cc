/*
 * Checks how a path argument becomes a list of logs, on an in-memory tree instead of the real
 * disk. One test works on strings alone and tells the program's own files from logs. The others
 * share a fixture and go through FindLogs, whose kind says whether the path stands as written,
 * stands for a list of matches or failed with an errno. The matches are only a first cut:
 * IsLogMatch then looks at each one and drops what is not to be carried out.
 */
#include "driver/log_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "memory_env.h"
#include "test_support.h"

namespace {

using namespace driver;  // the names under test

TEST(IsOwnFile, KnowsTheProgramsFilesBesideALog) {
  struct Case {
    const char* path;
    bool own;
  };
  // The last component decides, and it has to fit to its end: `.kept` may follow either name,
  // alone or with a number as in `.kept.12`, while `.kept.` and `.kept.x` are refused.
  const Case cases[] = {
      {"/var/log/$cuttemp.$$$", true},         {"$cuttemp.$$$", true},
      {"/var/log/$cuttemp.rec", true},         {"/var/log/$cuttemp.rec.kept", true},
      {"/var/log/$cuttemp.rec.kept.12", true}, {"/var/log/$cuttemp.$$$.kept", true},
      {"/var/log/$cuttemp.$$$.kept.1", true},  {"/var/log/$cuttemp.rec.kept.", false},
      {"/var/log/$cuttemp.rec.kept.x", false}, {"/var/log/$cuttemp.recx", false},
      {"/var/log/$cuttemp.rec.old", false},    {"/var/log/x$cuttemp.rec", false},
      {"/var/$cuttemp.rec/a.log", false},      {"/var/log/app.log", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOwnFile(c.path), c.own) << c.path;
}

class LogPathsTest : public ::testing::Test {
 protected:
  LogPathsTest() {
    env_.tree().AddDirectory("/logs");
    // Added out of order, so a sorted result cannot come from the order of insertion. The last log
    // name starts with byte 0xc3, which sorts after ASCII only when bytes compare as unsigned.
    for (const char* name : {"b.log", "a.log", "B.log", "\xc3\xa4.log", "$cuttemp.rec"}) {
      env_.tree().AddFile(std::string("/logs/") + name, "x\n");
    }
    env_.tree().AddDirectory("/logs/dir.log");
    env_.tree().AddSymlink("/logs/link.log", "a.log");
    env_.tree().AddSymlink("/logs/dangling.log", "gone.log");
  }
  testenv::MemoryEnv env_;
};

TEST_F(LogPathsTest, MatchesInByteOrderAndCarriesOutPlainFilesOnly) {
  // The two trailing blanks are not part of the pattern, or none of these names would match it.
  LogPaths logs = FindLogs(env_, "/logs/*  ");
  ASSERT_EQ(logs.kind, LogPaths::Kind::kMatches);
  const std::vector<std::string> all = {"/logs/$cuttemp.rec", "/logs/B.log",        "/logs/a.log",
                                        "/logs/b.log",        "/logs/dangling.log", "/logs/dir.log",
                                        "/logs/link.log",     "/logs/\xc3\xa4.log"};
  EXPECT_EQ(logs.matches, all);
  std::vector<std::string> carried_out;
  for (const std::string& path : logs.matches) {
    // Eight matches go in and five come out: the program's own record, the dangling link and the
    // directory drop out, while the link to a plain file stays.
    if (IsLogMatch(env_, path)) carried_out.push_back(path);
  }
  EXPECT_EQ(carried_out, (std::vector<std::string>{"/logs/B.log", "/logs/a.log", "/logs/b.log",
                                                   "/logs/link.log", "/logs/\xc3\xa4.log"}));
}

TEST_F(LogPathsTest, APathThatExistsAsWrittenIsNoPattern) {
  env_.tree().AddFile("/logs/web*.log", "x\n");
  env_.tree().AddFile("/logs/web1.log", "x\n");
  // As a pattern this would also match web1.log; the file of that very name takes precedence.
  EXPECT_EQ(FindLogs(env_, "/logs/web*.log").kind, LogPaths::Kind::kAsWritten);
  EXPECT_EQ(FindLogs(env_, "/logs/we?*.log").matches,
            (std::vector<std::string>{"/logs/web*.log", "/logs/web1.log"}));
  // Without a wildcard the path is the log, there or not.
  EXPECT_EQ(FindLogs(env_, "/logs/gone.log").kind, LogPaths::Kind::kAsWritten);
  EXPECT_TRUE(Exists(env_, "/logs/a.log"));
  EXPECT_TRUE(Exists(env_, "/logs/dir.log"));
  EXPECT_FALSE(Exists(env_, "/logs/gone.log"));
  // The link's own entry is there, but Exists follows it to a target that is not.
  EXPECT_FALSE(Exists(env_, "/logs/dangling.log"));
  EXPECT_FALSE(Exists(env_, "/none/a.log"));
}

TEST_F(LogPathsTest, APatternThatMatchesNothingOrCannotBeMatched) {
  LogPaths none = FindLogs(env_, "/logs/*.none");
  EXPECT_EQ(none.kind, LogPaths::Kind::kMatches);
  EXPECT_TRUE(none.matches.empty());
  // Too long for any path, so the lookup itself fails, which must stay distinct from the empty
  // list above.
  LogPaths long_one = FindLogs(env_, "/logs/" + std::string(PATH_MAX, 'x') + "*");
  EXPECT_EQ(long_one.kind, LogPaths::Kind::kFailed);
  EXPECT_EQ(long_one.error, ENAMETOOLONG);
  // An empty name sets the fault for any path; it comes after the earlier lookups so that they run
  // undisturbed.
  env_.faults().Fail(testenv::Call::kGlob, "", EACCES);
  LogPaths refused = FindLogs(env_, "/logs/*.log");
  EXPECT_EQ(refused.kind, LogPaths::Kind::kFailed);
  EXPECT_EQ(refused.error, EACCES);
}

}  // namespace
