#include "trim/work_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::Escaped;
using testsupport::TempDir;

TEST(WorkFilePath, ReplacesTheLastComponentAfterTheLastSlash) {
  struct Case {
    std::string log, work;
  };
  const Case cases[] = {
      {"/var/log/server.log", "/var/log/$cuttemp.$$$"},
      {"logs/server.log", "logs/$cuttemp.$$$"},
      {"server.log", "$cuttemp.$$$"},
      {"/server.log", "/$cuttemp.$$$"},
      {"./x", "./$cuttemp.$$$"},
      {"logs/", "logs/$cuttemp.$$$"},
      {"", "$cuttemp.$$$"},
      {"a/b/a-very-much-longer-name-than-twelve.log", "a/b/$cuttemp.$$$"},
      {"my logs/server.log  ", "my logs/$cuttemp.$$$"},
      // Backslash and colon are ordinary characters here.
      {"D:\\LOGS\\SERVER.LOG", "$cuttemp.$$$"},
      {"D:SERVER.LOG", "$cuttemp.$$$"},
      {"D:/LOGS/SERVER.LOG", "D:/LOGS/$cuttemp.$$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(WorkFilePath(c.log), c.work);
  }
}

TEST(DirectoryOf, GivesTheDirectoryPart) {
  struct Case {
    std::string path, directory;
  };
  const Case cases[] = {
      {"a/b/c.log", "a/b"}, {"/c.log", "/"}, {"c.log", "."}, {"a/", "a"}, {"", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryOf(c.path), c.directory);
  }
}

TEST(StripTrailingWhiteSpace, RemovesOnlyWhiteSpaceAtTheEnd) {
  struct Case {
    std::string path, stripped;
  };
  const Case cases[] = {
      {"a.log", "a.log"},
      {"a.log  ", "a.log"},
      {"a.log\t \n", "a.log"},
      {"a.log\v\f\r", "a.log"},
      {" a.log", " a.log"},
      {"my logs/a b", "my logs/a b"},
      {"   ", ""},
      {"", ""},
      {"a.log\x1A", "a.log\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.path));
    EXPECT_EQ(StripTrailingWhiteSpace(c.path), c.stripped);
  }
}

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

TEST(FileExist, IsTrueExactlyForAnExistingRegularFile) {
  TempDir dir;
  const std::string file = dir.File("file", "x");
  const std::string empty = dir.File("empty", "");
  const std::string subdir = dir.Join("dir");
  ASSERT_EQ(::mkdir(subdir.c_str(), 0700), 0);
  const std::string link_to_file = dir.Join("link-to-file");
  ASSERT_EQ(::symlink(file.c_str(), link_to_file.c_str()), 0);
  const std::string link_to_dir = dir.Join("link-to-dir");
  ASSERT_EQ(::symlink(subdir.c_str(), link_to_dir.c_str()), 0);
  const std::string dangling = dir.Join("dangling");
  ASSERT_EQ(::symlink(dir.Join("nowhere").c_str(), dangling.c_str()), 0);
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {"regular file", file, true},
      {"empty regular file", empty, true},
      {"directory", subdir, false},
      {"symbolic link to a file", link_to_file, false},
      {"symbolic link to a directory", link_to_dir, false},
      {"dangling symbolic link", dangling, false},
      {"FIFO", fifo, false},
      {"missing", dir.Join("missing"), false},
      {"in a missing directory", dir.Join("missing/file"), false},
      {"through a file as directory", file + "/x", false},
      {"empty name", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExist(c.path), c.exists);
  }
}

}  // namespace
